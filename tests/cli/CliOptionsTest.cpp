#include "cli/CliOptions.h"

#include <gtest/gtest.h>

namespace {

QStringList Args(const char* line) {
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

TEST(CliOptions, DefaultsAreTheWindowsAndEachOptionSetsItsPart) {
    const CliOptions plain = ParseCliOptions(Args("search"));
    EXPECT_EQ(plain.command, CliCommand::Search);
    EXPECT_FALSE(plain.from.has_value());
    EXPECT_FALSE(plain.to.has_value());
    EXPECT_EQ(plain.decimals, 2);
    EXPECT_FALSE(plain.flags.boolCosto);
    EXPECT_TRUE(plain.flags.boolEstatus);
    EXPECT_TRUE(plain.flags.boolPartidas);
    EXPECT_TRUE(plain.flags.boolExiste);
    EXPECT_EQ(plain.format, OutputFormat::Table);

    const CliOptions all = ParseCliOptions(
        Args("search --from 2024-05-01 --to=2024-05-31 --decimals 5 --amounts --no-status "
             "--no-lines --no-missing --format csv"));
    EXPECT_EQ(all.from, QDate(2024, 5, 1));
    EXPECT_EQ(all.to, QDate(2024, 5, 31));
    EXPECT_EQ(all.decimals, 5);
    EXPECT_TRUE(all.flags.boolCosto);
    EXPECT_FALSE(all.flags.boolEstatus);
    EXPECT_FALSE(all.flags.boolPartidas);
    EXPECT_FALSE(all.flags.boolExiste);
    EXPECT_EQ(all.format, OutputFormat::Csv);
    EXPECT_FALSE(all.output);

    const CliOptions workbook = ParseCliOptions(Args("search --format xlsx --output d.xlsx"));
    EXPECT_EQ(workbook.format, OutputFormat::Xlsx);
    EXPECT_EQ(workbook.output, QStringLiteral("d.xlsx"));

    // The last of two opposite switches wins, as the last click on a check box does.
    EXPECT_FALSE(ParseCliOptions(Args("search --amounts --no-amounts")).flags.boolCosto);

    const CliOptions send = ParseCliOptions(Args("send --yes --branch 3,1-2 --server 5"));
    EXPECT_EQ(send.command, CliCommand::Send);
    EXPECT_TRUE(send.yes);
    EXPECT_EQ(send.branchRows, (QList<int>{1, 2, 3}));
    EXPECT_EQ(send.serverRows, (QList<int>{5}));

    // Of a value given twice, the last counts.
    const CliOptions twice =
        ParseCliOptions(Args("search --from 2024-05-01 --from=2024-06-01 --no-amounts --amounts"));
    EXPECT_EQ(twice.from, QDate(2024, 6, 1));
    EXPECT_TRUE(twice.flags.boolCosto);

    EXPECT_EQ(ParseCliOptions(Args("--help")).command, CliCommand::Help);
    EXPECT_EQ(ParseCliOptions(Args("send --help")).command, CliCommand::Help);
    EXPECT_EQ(ParseCliOptions(Args("search --amounts -h")).command, CliCommand::Help);
}

TEST(CliOptions, FaultsAreRefusedWithTheirReason) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"", "name a command"},
        {"replicate", "unknown command \"replicate\""},
        {"search --from 2024-13-01", "--from needs a date written yyyy-mm-dd"},
        {"search --to 20240501", "--to needs a date"},
        {"search --from", "--from needs a value"},
        {"search --decimals 0", "--decimals needs a whole number from 1 to 5"},
        {"search --decimals 6", "from 1 to 5, not \"6\""},
        {"search --decimals two", "not \"two\""},
        {"search --format json", "--format is table, csv or xlsx"},
        {"search --format xlsx", "--format xlsx needs --output FILE"},
        {"search --output", "--output needs a value"},
        {"search --output=", "--output needs a file name"},
        {"send --output d.csv", "--output is not an option of send"},
        {"search --amounts=yes", "--amounts takes no value"},
        // Options of the other command are not taken.
        {"search --yes", "--yes is not an option of search"},
        {"search --branch 1", "--branch is not an option of search"},
        {"send --format csv", "--format is not an option of send"},
        {"send --branch 1,x", "\"1,x\" is not a list of row numbers"},
        {"send --branch 0", "is not a list of row numbers"},
        {"send --server 5-3", "a range runs from the lower row to the higher"},
        {"send --branch 1-3 --server 3", "row 3 is named for both --branch and --server"},
        // Options no command has, and words that are no option, named as typed.
        {"search --bogus", "--bogus is not an option of search"},
        {"search --bogus=1", "--bogus is not an option of search"},
        {"send -x", "-x is not an option of send"},
        {"search --amounts extra", "extra is not an option of search"},
        {"send --format=csv", "--format is not an option of send"},
        // A value missing after the last option.
        {"search --decimals", "--decimals needs a value"},
        {"search --from 2024-05-01 --to", "--to needs a value"},
        {"send --yes --server", "--server needs a value"},
        // Dates in any other form, or no date at all.
        {"search --to 2024-5-1", "--to needs a date written yyyy-mm-dd, not \"2024-5-1\""},
        {"search --from=2024-02-30", "not \"2024-02-30\""},
        {"search --from 01/05/2024", "not \"01/05/2024\""},
        // Every value given is checked, not only the last that counts.
        {"search --decimals 9 --decimals 2", "not \"9\""},
        {"send --branch x --branch 1", "\"x\" is not a list of row numbers"},
        {"send --yes=1", "--yes takes no value"},
        {"search --no-lines=0", "--no-lines takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            ParseCliOptions(Args(c.line));
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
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
