/*
 * Checks the commands and tick boxes that mark a comparison row on its branch side (Sel) or its
 * server side (SelSrv). A Comparison holds a real table behind the real difference filter; a test
 * adds rows, calls index() to sort and filter them, runs a command or handler, and compares
 * allTicks() with what it expects, hidden rows included. The command tests share kRows and
 * kCommands, whose expected ticks follow the order of kShown. The last test drives the same
 * commands, the tick handlers and the filter boxes in random order, looking for a row ticked on
 * both sides.
 */
#include "replicate/Selection.h"
#include "recon/ComparisonTables.h"
#include "recon/DifferenceView.h"
#include "seams/Error.h"
#include "support/RowTicks.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

constexpr int kSel = field(Cmp::Sel);
constexpr int kSelSrv = field(Cmp::SelSrv);
constexpr int kFolio = field(Cmp::Folio);

struct RowValues {
    const char* folio;
    int motive;
    Ticks ticks;
};

// With the default "Mostrar:" boxes, amount differences (1) and equal rows (0) are hidden.
// The rows go in out of key order; the index puts them in folio order.
const RowValues kRows[] = {
    {"6", Motive::Lines, {false, false}}, {"1", Motive::Missing, {true, false}},
    {"4", Motive::Amount, {true, false}}, {"2", Motive::Missing, {false, true}},
    {"5", Motive::None, {true, false}},   {"3", Motive::Status, {true, false}},
    {"8", Motive::Amount, {false, true}},
};
// The folios of kRows that pass the default filter, in index order. The position matters:
// kShown[i] is the row that CommandCase::expected[i] describes, so a change to kRows or to the
// default flags has to be carried into both.
const QStringList kShown = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                            QStringLiteral("6")};

// The comparison table after a search: the real table with the real difference filter switched on.
class Comparison {
public:
    Comparison() {
        AttachDifferenceView(*table, *srv, flags);
        table->open();
    }

    // Appends and posts one row. An id of 0 or less leaves the id field unassigned. Folios must
    // differ within one Comparison, because allTicks() keys its map by them and a repeated one
    // would overwrite the earlier row's ticks.
    void add(const QString& folio, int motive, Ticks ticks, int id = 0) {
        MemTable& t = *table;
        t.append();
        if (id > 0)
            t.setInt(field(Cmp::id), id);
        t.setString(field(Cmp::Concepto), QStringLiteral("Compra"));
        t.setString(kFolio, folio);
        t.setInt(field(Cmp::FF), motive);
        t.setBool(kSel, ticks.sel);
        t.setBool(kSelSrv, ticks.selSrv);
        t.post();
    }

    void addStandardRows() {
        for (const RowValues& r : kRows)
            add(QString::fromLatin1(r.folio), r.motive, r.ticks);
    }

    // Call it once the rows are in: the filter attached by the constructor takes effect here, and
    // positions used by moveTo() count the rows that are left in index order.
    void index() {
        table->setIndexFieldNames(kIndexFields);
        table->setFiltered(true);
        table->refresh();
    }

    // Every row's ticks by folio, whatever the filter shows.
    std::map<QString, Ticks> allTicks() const {
        // Walks row ids from 0 to rowCountAll() - 1 instead of moving through positions, so it
        // reaches filtered rows and leaves the cursor where the test wants to check it.
        std::map<QString, Ticks> ticks;
        for (int row = 0; row < table->rowCountAll(); ++row)
            ticks[table->textAt(row, kFolio)] = {table->boolAt(row, kSel),
                                                 table->boolAt(row, kSelSrv)};
        return ticks;
    }

    // An empty view has the current row id -1, which gives an empty string here instead of a read
    // outside the table.
    QString currentFolio() const {
        const int row = table->currentRowId();
        return row < 0 ? QString() : table->textAt(row, kFolio);
    }

    // Finds shown rows only; a folio hidden by the filter is a failure. FAIL() returns from this
    // helper, not from the test that called it, so the test goes on with the cursor unmoved.
    void moveTo(const QString& folio) {
        for (int p = 0; p < table->recordCount(); ++p)
            if (table->textAt(table->rowIdAt(p), kFolio) == folio) {
                table->moveToPosition(p);
                return;
            }
        FAIL() << "no shown row " << folio.toStdString();
    }

    // The filter keeps reading this very object: tests change it after the constructor has
    // attached it, and the next refresh() follows the change. Declared before the table, it is
    // also destroyed after it.
    ViewFlags flags;
    std::unique_ptr<MemTable> table = MakeComparisonTable();
    std::unique_ptr<MemTable> srv = MakeServerTable();
};

using Command = void (*)(MemTable&);

struct CommandCase {
    const char* name;
    Command command;
    Ticks expected[4]; // the shown rows 1, 2, 3 and 6
};

// Shown rows before: 1 (Sel), 2 (SelSrv), 3 (Sel), 6 (neither).
const CommandCase kCommands[] = {
    {"Sucursal: Seleccionar todo",
     Seleccionartodo1Click,
     {{true, false}, {true, false}, {true, false}, {true, false}}},
    {"Sucursal: Borrar seleccion",
     Borrarseleccin1Click,
     {{false, false}, {false, true}, {false, false}, {false, false}}},
    {"Sucursal: Invertir",
     Invertirseleccin1Click,
     {{false, false}, {true, false}, {false, false}, {true, false}}},
    {"Servidor: Seleccionar todo",
     Seleccionartodo2Click,
     {{false, true}, {false, true}, {false, true}, {false, true}}},
    {"Servidor: Borrar seleccion",
     Borrarseleccin2Click,
     {{true, false}, {false, false}, {true, false}, {false, false}}},
    {"Servidor: Invertir",
     Invertirlaseleccin1Click,
     {{false, true}, {false, false}, {false, true}, {false, true}}},
};

} // namespace

// Each command gets a fresh table. The hidden rows 4, 5 and 8 carry ticks on one side or the
// other, so a command that ignored the filter would show: "Sucursal: Borrar seleccion" must leave
// row 4 at Sel while it clears rows 1 and 3.
TEST(SelectionCommands, EachCommandChangesOnlyTheShownRowsAndKeepsThePosition) {
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.name);
        Comparison cmp;
        cmp.addStandardRows();
        cmp.index();
        ASSERT_EQ(cmp.table->recordCount(), 4);
        const auto before = cmp.allTicks();
        // Row 3 is neither first nor last in the view, so a walk that left the cursor at either
        // end would be noticed.
        cmp.moveTo(QStringLiteral("3"));
        // The spies start after the rows are loaded and the cursor is placed, so they count what
        // the command itself emits.
        QSignalSpy rowSignals(cmp.table.get(), &MemTable::rowChanged);
        QSignalSpy layoutSignals(cmp.table.get(), &MemTable::layoutReset);

        c.command(*cmp.table);

        const auto after = cmp.allTicks();
        for (int i = 0; i < kShown.size(); ++i)
            EXPECT_EQ(after.at(kShown[i]), c.expected[i]) << "row " << kShown[i].toStdString();
        for (const auto& [folio, ticks] : before) {
            if (!kShown.contains(folio)) {
                EXPECT_EQ(after.at(folio), ticks) << "hidden row " << folio.toStdString();
            }
        }
        EXPECT_EQ(cmp.currentFolio(), u"3");
        EXPECT_FALSE(cmp.table->eof());
        // The grid was frozen for the walk and redrawn once at its end.
        EXPECT_EQ(rowSignals.count(), 0);
        EXPECT_EQ(layoutSignals.count(), 1);
        EXPECT_FALSE(cmp.table->controlsDisabled());
        EXPECT_EQ(cmp.table->state(), MemTable::State::Browse);
    }
}

// Inverting is not its own undo. From {false, true}, the branch command ticks Sel and clears
// SelSrv, giving {true, false}; the second call unticks Sel and has nothing to bring SelSrv back
// from, giving {false, false}.
TEST(SelectionCommands, InvertingTwiceMovesATickAcrossThenClearsIt) {
    struct Case {
        const char* name;
        Command invert;
        Ticks start;
        Ticks once;
        Ticks twice;
    };
    const Case cases[] = {
        {"Sucursal", Invertirseleccin1Click, {false, true}, {true, false}, {false, false}},
        {"Sucursal", Invertirseleccin1Click, {true, false}, {false, false}, {true, false}},
        {"Servidor", Invertirlaseleccin1Click, {true, false}, {false, true}, {false, false}},
        {"Servidor", Invertirlaseleccin1Click, {false, false}, {false, true}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Comparison cmp;
        cmp.add(QStringLiteral("1"), Motive::Missing, c.start);
        cmp.index();
        c.invert(*cmp.table);
        EXPECT_EQ(cmp.allTicks().at(QStringLiteral("1")), c.once);
        c.invert(*cmp.table);
        EXPECT_EQ(cmp.allTicks().at(QStringLiteral("1")), c.twice);
    }
}

TEST(SelectionCommands, AnEmptyViewIsLeftAsItIs) {
    struct Case {
        const char* name;
        bool withRows; // rows present but every kind unticked under "Mostrar:"
    };
    for (const Case c : {Case{"no rows", false}, Case{"all hidden", true}}) {
        SCOPED_TRACE(c.name);
        Comparison cmp;
        if (c.withRows)
            cmp.addStandardRows();
        cmp.index();
        // Switching off all four kinds hides even the missing documents. The refresh that follows
        // is what applies it, since index() has already filtered with the defaults.
        cmp.flags = {false, false, false, false};
        cmp.table->refresh();
        ASSERT_EQ(cmp.table->recordCount(), 0);
        const auto before = cmp.allTicks();
        for (const CommandCase& command : kCommands) {
            EXPECT_NO_THROW(command.command(*cmp.table)) << command.name;
            EXPECT_EQ(cmp.table->currentRowId(), -1);
            EXPECT_FALSE(cmp.table->controlsDisabled());
        }
        EXPECT_EQ(cmp.allTicks(), before);
    }
}

TEST(SelectionCommands, BeforeTheFirstSearchTheClosedTableFailsAndNothingChanges) {
    // Built directly, because the constructor of Comparison would open the table.
    auto table = MakeComparisonTable();
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.name);
        try {
            c.command(*table);
            // ADD_FAILURE lets the loop go on to the remaining commands, where FAIL would end the
            // test at the first.
            ADD_FAILURE() << "no error";
        } catch (const ZelmaError& e) {
            EXPECT_EQ(e.message(), u"No se puede realizar esta operación con la tabla cerrada");
        }
        EXPECT_FALSE(table->isOpen());
        EXPECT_FALSE(table->controlsDisabled());
    }
}

TEST(SelectionCommands, AFailingRowEndsTheWalkAndTheRestIsRestored) {
    Comparison cmp;
    cmp.addStandardRows();
    cmp.index();
    // The cursor starts on the row the walk never reaches, so finding it there afterwards proves
    // that the position was put back and not just left where the error struck.
    cmp.moveTo(QStringLiteral("6"));
    int visited = 0;
    // The step only assigns; opening and posting the row is the walk's part. On the third row it
    // throws after both assignments, so row 3 must return to its stored {true, false} and not keep
    // {false, true}.
    auto clearThenFailOnThird = [&visited](MemTable& t) {
        t.setBool(kSel, false);
        t.setBool(kSelSrv, true);
        if (++visited == 3)
            throw ZelmaError(QStringLiteral("row refused"));
    };
    EXPECT_THROW(WalkShownRows(*cmp.table, clearThenFailOnThird), ZelmaError);
    const auto after = cmp.allTicks();
    // Rows 1 and 2 were posted; row 3 was dropped half-assigned; row 6 was never reached.
    EXPECT_EQ(after.at(QStringLiteral("1")), (Ticks{false, true}));
    EXPECT_EQ(after.at(QStringLiteral("2")), (Ticks{false, true}));
    EXPECT_EQ(after.at(QStringLiteral("3")), (Ticks{true, false}));
    EXPECT_EQ(after.at(QStringLiteral("6")), (Ticks{false, false}));
    EXPECT_EQ(cmp.currentFolio(), u"6");
    EXPECT_EQ(cmp.table->state(), MemTable::State::Browse);
    EXPECT_FALSE(cmp.table->controlsDisabled());
}

// The handler clears the opposite tick but does not store its own side. Ticking Sel on {false,
// true} therefore gives {false, false} here, and {true, false} once the grid has posted the box.
// The untick cases start from {true, true} so that any clearing would show.
TEST(SelectionTicks, TickingOneSideClearsTheOtherUntickingTouchesNothing) {
    using Handler = void (*)(MemTable&, bool);
    struct Case {
        const char* name;
        Handler handler;
        bool checked;
        Ticks start; // the stored ticks when the box changes; the grid posts the box afterwards
        Ticks after;
    };
    const Case cases[] = {
        {"tick Sel", cxGrid1DBBSelPropertiesChange, true, {false, true}, {false, false}},
        {"tick SelSrv", cxGrid1DBBSelSrvPropertiesChange, true, {true, false}, {false, false}},
        // The box's state decides, not the stored value.
        {"untick Sel", cxGrid1DBBSelPropertiesChange, false, {true, true}, {true, true}},
        {"untick SelSrv", cxGrid1DBBSelSrvPropertiesChange, false, {true, true}, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Comparison cmp;
        cmp.add(QStringLiteral("1"), Motive::Missing, {false, false});
        cmp.add(QStringLiteral("2"), Motive::Missing, c.start);
        cmp.add(QStringLiteral("3"), Motive::Missing, {true, false});
        cmp.index();
        cmp.moveTo(QStringLiteral("2"));
        c.handler(*cmp.table, c.checked);
        const auto after = cmp.allTicks();
        EXPECT_EQ(after.at(QStringLiteral("2")), c.after);
        EXPECT_EQ(after.at(QStringLiteral("1")), (Ticks{false, false}));
        EXPECT_EQ(after.at(QStringLiteral("3")), (Ticks{true, false}));
        EXPECT_EQ(cmp.currentFolio(), u"2");
        EXPECT_EQ(cmp.table->state(), MemTable::State::Browse);
    }
}

// From the search's proposal (branch rows on Sel, server-only rows on SelSrv), any mix of menu
// commands, single ticks and changes of the "Mostrar:" boxes never leaves a row with both.
TEST(SelectionTicks, NoSequenceEverTicksBothSides) {
    struct Sequence {
        unsigned seed;
        int steps;
    };
    std::vector<Sequence> sequences;
    for (unsigned seed = 1; seed <= 150; ++seed)
        sequences.push_back({seed, 40});

    for (const Sequence& s : sequences) {
        // A fixed seed makes a failure repeatable. The raw numbers are reduced with % because the
        // standard fixes the output of mt19937, while its distributions may differ between
        // libraries.
        std::mt19937 random(s.seed);
        Comparison cmp;
        const int rows = 12;
        for (int i = 0; i < rows; ++i) {
            const int motive = int(random() % 5);
            // Rows the server alone holds carry SelSrv; every branch row starts with Sel.
            const bool serverOnly = motive == Motive::Missing && random() % 2 == 0;
            cmp.add(QString::number(10 + i), motive, {!serverOnly, serverOnly});
        }
        cmp.index();
        QStringList trail;
        for (int step = 0; step < s.steps; ++step) {
            // 0 to 5 pick a menu command, 6 a click on Sel, 7 a click on SelSrv and 8 a filter
            // box. With no row shown, 6 and 7 also fall through to the filter box, which avoids a
            // remainder by zero and lets rows come back.
            const unsigned action = random() % 9;
            if (action < 6) {
                trail << QString::fromLatin1(kCommands[action].name);
                kCommands[action].command(*cmp.table);
            } else if (action < 8 && cmp.table->recordCount() > 0) {
                // One click on a tick box of a shown row, as the grid delivers it.
                const int position = int(random() % unsigned(cmp.table->recordCount()));
                const int side = action == 6 ? kSel : kSelSrv;
                cmp.table->moveToPosition(position);
                const bool checked = !cmp.table->asBool(side);
                trail << QStringLiteral("click %1 at %2 -> %3")
                             .arg(side == kSel ? QStringLiteral("Sel") : QStringLiteral("SelSrv"))
                             .arg(position)
                             .arg(int(checked));
                // The handler runs before the box's value is stored, as in the grid. A click on
                // Sel at {false, true} goes through {false, false} to {true, false}; without the
                // handler, the post below would leave both ticked.
                if (side == kSel)
                    cxGrid1DBBSelPropertiesChange(*cmp.table, checked);
                else
                    cxGrid1DBBSelSrvPropertiesChange(*cmp.table, checked);
                cmp.table->edit();
                cmp.table->setBool(side, checked);
                cmp.table->post();
            } else {
                bool* boxes[] = {&cmp.flags.boolCosto, &cmp.flags.boolEstatus,
                                 &cmp.flags.boolPartidas, &cmp.flags.boolExiste};
                bool* box = boxes[random() % 4];
                *box = !*box;
                cmp.table->refresh();
                trail << QStringLiteral("toggle a Mostrar box");
            }
            // Hidden rows are checked too, since they keep their ticks and can come back into view
            // at a later step. The first row with both ticks ends the test, and the message gives
            // the seed and the steps that led there.
            for (const auto& [folio, ticks] : cmp.allTicks())
                ASSERT_FALSE(ticks.sel && ticks.selSrv)
                    << "seed " << s.seed << ", row " << folio.toStdString() << " after "
                    << trail.join(u"; ").toStdString();
        }
    }
}
