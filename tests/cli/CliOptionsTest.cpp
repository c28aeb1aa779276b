/*
 * Checks the command-line parser on its own: a line of text is split into words and handed to
 * ParseCliOptions, with no program run and no database. Accepted lines are compared with the
 * fields of the returned CliOptions, and refused lines must throw a UsageError whose message
 * contains the expected Spanish text. ParseRowList, which reads row lists such as 3,1-2, is also
 * called directly. The tests share no state, so they can run in any order.
 */
#include "cli/CliOptions.h"

#include <gtest/gtest.h>

namespace {

// Splits at blanks only and knows no quoting, so a value in these test lines cannot itself hold a
// blank.
QStringList Args(const char* line) {
    // Skipping empty parts turns "" into an empty list. Without it the split would give one empty
    // word, and the case for a missing command would test something else.
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

TEST(CliOptions, DefaultsAreTheWindowsAndEachOptionSetsItsPart) {
    const CliOptions plain = ParseCliOptions(Args("search"));
    EXPECT_EQ(plain.command, CliCommand::Search);
    EXPECT_FALSE(plain.from.has_value());
    EXPECT_FALSE(plain.to.has_value());
    EXPECT_EQ(plain.decimals, 2);
    // Amount differences start off and the other three kinds start on, which is why the line
    // parsed next uses --amounts but --no-status, --no-lines and --no-missing: each switch has to
    // change its default to pass.
    EXPECT_FALSE(plain.flags.boolCosto);
    EXPECT_TRUE(plain.flags.boolEstatus);
    EXPECT_TRUE(plain.flags.boolPartidas);
    EXPECT_TRUE(plain.flags.boolExiste);
    EXPECT_FALSE(plain.format.has_value());

    // Values come in both accepted forms here, as a word of their own (--from 2024-05-01) and
    // after an equals sign (--to=2024-05-31). The blank that ends the first literal keeps
    // --no-status and --no-lines apart once the two are joined.
    const CliOptions all = ParseCliOptions(
        Args("search --from 2024-05-01 --to=2024-05-31 --decimals 5 --amounts --no-status "
             "--no-lines --no-missing --format csv"));
    // Comparing an optional with a plain value is false when the optional is empty, so this also
    // proves that the date was set.
    EXPECT_EQ(all.from, QDate(2024, 5, 1));
    EXPECT_EQ(all.to, QDate(2024, 5, 31));
    EXPECT_EQ(all.decimals, 5);
    EXPECT_TRUE(all.flags.boolCosto);
    EXPECT_FALSE(all.flags.boolEstatus);
    EXPECT_FALSE(all.flags.boolPartidas);
    EXPECT_FALSE(all.flags.boolExiste);
    EXPECT_EQ(all.format, ExportFormat::Csv);
    EXPECT_FALSE(all.output);

    const CliOptions workbook = ParseCliOptions(Args("search --format xlsx --output d.xlsx"));
    EXPECT_EQ(workbook.format, ExportFormat::Workbook);
    EXPECT_EQ(workbook.output, QStringLiteral("d.xlsx"));
    // "-" is standard output, as no --output; the last --output counts.
    EXPECT_FALSE(ParseCliOptions(Args("search --format csv --output -")).output);
    // A later "-" clears the file name given before it, so output ends up empty rather than
    // holding "d.txt" or "-".
    EXPECT_FALSE(ParseCliOptions(Args("search --output d.txt --output -")).output);
    EXPECT_EQ(ParseCliOptions(Args("search --output - --output d.txt")).output,
              QStringLiteral("d.txt"));

    // The last of two opposite switches wins, as the last click on a check box does.
    EXPECT_FALSE(ParseCliOptions(Args("search --amounts --no-amounts")).flags.boolCosto);

    const CliOptions send = ParseCliOptions(Args("send --yes --branch 3,1-2 --server 5"));
    EXPECT_EQ(send.command, CliCommand::Send);
    EXPECT_TRUE(send.yes);
    // "3,1-2" gives 3, then 1 and 2 from the range, and comes back in ascending order. The outer
    // parentheses keep the macro from taking the commas in the braces as argument separators.
    EXPECT_EQ(send.branchRows, (QList<int>{1, 2, 3}));
    EXPECT_EQ(send.serverRows, (QList<int>{5}));

    // Of a value given twice, the last counts.
    const CliOptions twice =
        ParseCliOptions(Args("search --from 2024-05-01 --from=2024-06-01 --no-amounts --amounts"));
    EXPECT_EQ(twice.from, QDate(2024, 6, 1));
    // With the opposite order tested above, this shows that position decides and that neither form
    // of the switch outranks the other.
    EXPECT_TRUE(twice.flags.boolCosto);

    EXPECT_EQ(ParseCliOptions(Args("--help")).command, CliCommand::Help);
    EXPECT_EQ(ParseCliOptions(Args("send --help")).command, CliCommand::Help);
    // Help replaces the command already read, even after a valid option of that command.
    EXPECT_EQ(ParseCliOptions(Args("search --amounts -h")).command, CliCommand::Help);
    EXPECT_EQ(ParseCliOptions(Args("check")).command, CliCommand::Check);
    EXPECT_EQ(ParseCliOptions(Args("check --help")).command, CliCommand::Help);
    EXPECT_EQ(ParseCliOptions(Args("--version")).command, CliCommand::Version);
}

TEST(CliOptions, FaultsAreRefusedWithTheirReason) {
    struct Case {
        const char* line;
        // A fragment is enough, since the check looks for it inside the whole message; "de 1 a 5,
        // no \"6\"" pins both the allowed range and the echo of the rejected value.
        const char* message;
    };
    const Case cases[] = {
        {"", "falta el comando"},
        {"replicate", "comando desconocido \"replicate\""},
        {"search --from 2024-13-01", "--from necesita una fecha escrita aaaa-mm-dd"},
        {"search --to 20240501", "--to necesita una fecha"},
        {"search --from", "--from necesita un valor"},
        {"search --decimals 0", "--decimals necesita un número entero de 1 a 5"},
        {"search --decimals 6", "de 1 a 5, no \"6\""},
        {"search --decimals two", "no \"two\""},
        {"search --format json", "--format es table, csv o xlsx"},
        {"search --format xlsx", "--format xlsx necesita --output ARCHIVO"},
        {"search --output", "--output necesita un valor"},
        {"search --output=", "--output necesita un nombre de archivo"},
        {"search --format xlsx --output -", "un libro de Excel no se escribe en la salida"},
        {"send --output d.csv", "--output no es una opción de send"},
        {"search --amounts=yes", "--amounts no lleva valor"},
        // Options of the other command are not taken.
        {"search --yes", "--yes no es una opción de search"},
        {"search --branch 1", "--branch no es una opción de search"},
        // check reads the configuration only.
        {"check --from 2024-05-01", "--from no es una opción de check"},
        {"check ahora", "ahora no es una opción de check"},
        {"send --format csv", "--format no es una opción de send"},
        {"send --branch 1,x", "\"1,x\" no es una lista de números de fila"},
        {"send --branch 0", "no es una lista de números de fila"},
        {"send --server 5-3", "un intervalo va de la fila menor a la mayor"},
        {"send --branch 1-3 --server 3", "la fila 3 está en --branch y también en --server"},
        // Options no command has, and words that are no option, named as typed.
        {"search --bogus", "--bogus no es una opción de search"},
        {"search --bogus=1", "--bogus no es una opción de search"},
        {"send -x", "-x no es una opción de send"},
        {"search --amounts extra", "extra no es una opción de search"},
        {"send --format=csv", "--format no es una opción de send"},
        // A value missing after the last option.
        {"search --decimals", "--decimals necesita un valor"},
        {"search --from 2024-05-01 --to", "--to necesita un valor"},
        {"send --yes --server", "--server necesita un valor"},
        // Dates in any other form, or no date at all.
        {"search --to 2024-5-1", "--to necesita una fecha escrita aaaa-mm-dd, no \"2024-5-1\""},
        {"search --from=2024-02-30", "no \"2024-02-30\""},
        {"search --from 01/05/2024", "no \"01/05/2024\""},
        // Every value given is checked, not only the last that counts.
        {"search --decimals 9 --decimals 2", "no \"9\""},
        {"send --branch x --branch 1", "\"x\" no es una lista de números de fila"},
        {"send --yes=1", "--yes no lleva valor"},
        {"search --no-lines=0", "--no-lines no lleva valor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            // The result is dropped because only the exception matters. Reaching the next
            // statement means that the line was accepted.
            ParseCliOptions(Args(c.line));
            // Records a failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            // The expected text is decoded as UTF-8 because messages hold accented letters, as in
            // "número".
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.message)))
                << error.message().toStdString();
        }
    }
}

TEST(CliOptions, RowLists) {
    struct Case {
        const char* text;
        QList<int> rows;
    };
    // In "2, 9-10 ,2,1" the blanks around items are ignored, the range opens to 9 and 10, and the
    // repeated 2 is kept once, giving 1, 2, 9, 10. A range may start and end on the same row, and
    // empty text is an empty list, not an error.
    const Case cases[] = {
        {"", {}},
        {"4", {4}},
        {"3,1,2", {1, 2, 3}},
        {"5-7", {5, 6, 7}},
        {"2, 9-10 ,2,1", {1, 2, 9, 10}},
        {"8-8", {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseRowList(QString::fromUtf8(c.text)), c.rows);
    }
    // A range far past any search is a typing error, not a million rows.
    EXPECT_THROW(ParseRowList(QStringLiteral("1-99999999")), UsageError);
}
