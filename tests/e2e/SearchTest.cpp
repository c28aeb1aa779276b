#include "BranchWorld.h"

#include "recon/Search.h"
#include "report/ReportSummary.h"
#include "support/RecordingProgress.h"

#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <map>

namespace {

struct RowView {
    int ff = -1;
    bool sel = false;
    bool selSrv = false;
    bool hasBranch = false; // id present
    QString estatusSrv;
    int partidasSrv = 0;
    qint64 costoSrv = 0;
    bool fechaSrvSet = false;
};

// Every row of the comparison table by "concept/folio" (a second row of the same key gets "#2").
std::map<QString, RowView> rowsByKey(MemTable& t) {
    std::map<QString, RowView> rows;
    const bool wasFiltered = t.filtered();
    t.setFiltered(false);
    for (t.first(); !t.eof(); t.next()) {
        QString key = t.asText(field(Cmp::Concepto)) + u'/' + t.asText(field(Cmp::Folio));
        while (rows.count(key))
            key += QStringLiteral("#2");
        rows[key] = {t.asInt(field(Cmp::FF)),
                     t.asBool(field(Cmp::Sel)),
                     t.asBool(field(Cmp::SelSrv)),
                     !t.isNull(field(Cmp::id)),
                     t.asText(field(Cmp::EstatusSrv)),
                     t.asInt(field(Cmp::PartidasSrv)),
                     t.asCurrency(field(Cmp::CostoSrv)).units,
                     !t.isNull(field(Cmp::FechaSrv))};
    }
    t.setFiltered(wasFiltered);
    return rows;
}

const QString kLong = QString(50, u'L');

} // namespace

TEST(Search, EveryMotiveWithItsCountsTicksAndSummary) {
    BranchWorld w;
    // Equal on both sides.
    w.addBoth(Doc(QStringLiteral("Compra"), QStringLiteral("1"), {1000, 2550}));
    // Status and amount differ: status wins.
    w.branch->addDocument(Doc(QStringLiteral("Compra"), QStringLiteral("2"), {500}));
    w.server->addDocument(Doc(QStringLiteral("Compra"), QStringLiteral("2"), {600}, "S"));
    // Number of lines differs.
    w.branch->addDocument(Doc(QStringLiteral("Compra"), QStringLiteral("3"), {500, 500}));
    w.server->addDocument(Doc(QStringLiteral("Compra"), QStringLiteral("3"), {1000}));
    // Amount differs by one hundredth.
    w.branch->addDocument(Doc(QStringLiteral("Compra"), QStringLiteral("4"), {1025}));
    w.server->addDocument(Doc(QStringLiteral("Compra"), QStringLiteral("4"), {1026}));
    // Only on one side each.
    w.branch->addDocument(Doc(QStringLiteral("Salida"), QStringLiteral("10"), {100}));
    w.server->addDocument(Doc(QStringLiteral("Salida"), QStringLiteral("11"), {100}));
    // Keys differing in letter case only are different documents.
    w.branch->addDocument(Doc(QStringLiteral("ajuste"), QStringLiteral("5"), {100}));
    w.server->addDocument(Doc(QStringLiteral("Ajuste"), QStringLiteral("5"), {100}));
    // Concept names that differ only past 50 characters match once cut.
    w.branch->addDocument(Doc(kLong + QStringLiteral("-rama"), QStringLiteral("6"), {100}));
    w.server->addDocument(Doc(kLong + QStringLiteral("-serv"), QStringLiteral("6"), {100}));
    // Without detail lines a document is on neither side of the comparison.
    w.branch->addDocument(Doc(QStringLiteral("Vacío"), QStringLiteral("7"), {}));
    // Outside the range.
    w.server->addDocument(
        Doc(QStringLiteral("Compra"), QStringLiteral("8"), {100}, "N", QDate(2024, 6, 1)));
    w.start();

    w.search(QDate(2024, 5, 1), QDate(2024, 5, 31));
    Workspace& ws = w.ws();
    ASSERT_EQ(w.ui.boxes.size(), 1) << w.ui.boxes.value(0).text.toStdString();
    EXPECT_EQ(w.ui.boxes[0].caption, u"Aviso del sistema");
    EXPECT_EQ(w.ui.boxes[0].flags, MessageFlags::IconInformation | MessageFlags::SystemModal);
    // Seven documents with lines in range on each side. Differences seen from the server: status,
    // lines, amount, Salida/11, Ajuste/5; from the branch: Salida/10, ajuste/5.
    EXPECT_EQ(w.ui.boxes[0].text, u"Hay 2 documentos diferentes en la sucursal\r"
                                  u"Hay 5 documentos diferentes en el servidor\r"
                                  u"\r"
                                  u"Total de docs en la sucursal: 7\r"
                                  u"Total de docs en el servidor: 7"_qs);
    EXPECT_EQ(w.window->StatusPanels[0]->text(), u"7 docs suc - 7 en el server");
    EXPECT_TRUE(w.window->bRepLocal->isEnabled());
    EXPECT_TRUE(w.window->bBuscar->isEnabled());
    EXPECT_FALSE(w.ui.waitCursor);

    auto rows = rowsByKey(ws.comparison());
    ASSERT_EQ(rows.size(), 9u);
    const RowView equal = rows[u"Compra/1"_qs];
    EXPECT_EQ(equal.ff, Motive::None);
    EXPECT_TRUE(equal.sel); // every branch document starts ticked
    EXPECT_EQ(equal.partidasSrv, 2);
    EXPECT_EQ(equal.costoSrv, 355000);
    EXPECT_FALSE(equal.fechaSrvSet); // the first pass leaves the server's date out
    EXPECT_EQ(rows[u"Compra/2"_qs].ff, Motive::Status);
    EXPECT_EQ(rows[u"Compra/2"_qs].estatusSrv, u"S");
    EXPECT_EQ(rows[u"Compra/3"_qs].ff, Motive::Lines);
    EXPECT_EQ(rows[u"Compra/4"_qs].ff, Motive::Amount);
    EXPECT_EQ(rows[u"Compra/4"_qs].costoSrv, 102600);
    const RowView branchOnly = rows[u"Salida/10"_qs];
    EXPECT_EQ(branchOnly.ff, Motive::Missing);
    EXPECT_TRUE(branchOnly.sel);
    EXPECT_FALSE(branchOnly.selSrv);
    EXPECT_EQ(branchOnly.estatusSrv, QString());
    const RowView serverOnly = rows[u"Salida/11"_qs];
    EXPECT_EQ(serverOnly.ff, Motive::Missing);
    EXPECT_FALSE(serverOnly.sel);
    EXPECT_TRUE(serverOnly.selSrv);
    EXPECT_FALSE(serverOnly.hasBranch);
    EXPECT_TRUE(serverOnly.fechaSrvSet);
    EXPECT_EQ(rows[u"ajuste/5"_qs].ff, Motive::Missing);
    EXPECT_EQ(rows[u"Ajuste/5"_qs].ff, Motive::Missing);
    EXPECT_EQ(rows[kLong + QStringLiteral("/6")].ff, Motive::None);
    EXPECT_EQ(rows.count(u"Vacío/7"_qs), 0u);

    // The view: amount differences hidden by default, shown at once when ticked.
    EXPECT_EQ(ws.comparison().recordCount(), 6);
    w.window->chCostos->click();
    EXPECT_EQ(ws.comparison().recordCount(), 7);
    // Changing the decimals changes how amounts read, not the motives.
    w.window->vDecimales->setValue(1);
    EXPECT_EQ(rowsByKey(ws.comparison())[u"Compra/4"_qs].ff, Motive::Amount);
}

TEST(Search, AmountsCompareCutToTheChosenDecimals) {
    struct Case {
        int decimals;
        int amountDifferences; // of the two pairs below
    };
    // 10.25 against 10.29 differs from the second decimal on; 7.00 against 7.01 likewise.
    const Case cases[] = {{1, 0}, {2, 2}, {5, 2}};
    for (const Case& c : cases) {
        BranchWorld w;
        w.branch->addDocument(Doc(QStringLiteral("A"), QStringLiteral("1"), {1025}));
        w.server->addDocument(Doc(QStringLiteral("A"), QStringLiteral("1"), {1029}));
        w.branch->addDocument(Doc(QStringLiteral("A"), QStringLiteral("2"), {300, 400}));
        w.server->addDocument(Doc(QStringLiteral("A"), QStringLiteral("2"), {350, 351}));
        w.start();
        w.window->vDecimales->setValue(c.decimals);
        w.search(QDate(2024, 5, 1), QDate(2024, 5, 31));
        EXPECT_EQ(w.ws().counts().serverDifferent, c.amountDifferences) << c.decimals;
        EXPECT_EQ(w.ws().counts().branchDifferent, 0) << c.decimals;
    }
}

TEST(Search, DuplicateKeysOnEitherSide) {
    BranchWorld w;
    // Twice on the branch: the server row matches the first; the second is compared with it.
    w.branch->addDocument(Doc(QStringLiteral("Dup"), QStringLiteral("1"), {100}));
    w.branch->addDocument(Doc(QStringLiteral("Dup"), QStringLiteral("1"), {200}));
    w.server->addDocument(Doc(QStringLiteral("Dup"), QStringLiteral("1"), {100}));
    // Twice on the server and absent from the branch: one added row, compared again.
    w.server->addDocument(Doc(QStringLiteral("Srv"), QStringLiteral("2"), {100}));
    w.server->addDocument(Doc(QStringLiteral("Srv"), QStringLiteral("2"), {100}));
    w.start(1); // a block per row
    w.search(QDate(2024, 5, 1), QDate(2024, 5, 31));
    Workspace& ws = w.ws();
    auto rows = rowsByKey(ws.comparison());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[u"Dup/1"_qs].ff, Motive::None);
    EXPECT_EQ(rows[u"Dup/1#2"_qs].ff, Motive::Amount);
    // The added row keeps the second server row's values and motive: compared with its empty
    // branch fields, the status differs.
    EXPECT_EQ(rows[u"Srv/2"_qs].ff, Motive::Status);
    EXPECT_TRUE(rows[u"Srv/2"_qs].selSrv);
    // Server side: the added row and the second comparison; branch side: the second Dup row.
    EXPECT_EQ(ws.counts().serverDifferent, 2);
    EXPECT_EQ(ws.counts().branchDifferent, 1);
    EXPECT_EQ(ws.counts().serverTotal, 3);
}

TEST(Search, ServerWithoutDocumentsMarksEveryBranchDocumentMissing) {
    BranchWorld w;
    w.branch->addDocument(Doc(QStringLiteral("A"), QStringLiteral("1"), {100}));
    w.branch->addDocument(Doc(QStringLiteral("A"), QStringLiteral("2"), {100}));
    w.start();
    w.search(QDate(2024, 5, 1), QDate(2024, 5, 31));
    Workspace& ws = w.ws();
    EXPECT_EQ(ws.counts().serverTotal, 0);
    EXPECT_EQ(ws.counts().branchDifferent, 2);
    EXPECT_EQ(ws.counts().serverDifferent, 0);
    EXPECT_EQ(ws.comparison().recordCount(), 2);
    EXPECT_EQ(w.window->StatusPanels[0]->text(), u"2 docs suc - 0 en el server");

    // A reversed range loads nothing on the branch.
    w.ui.boxes.clear();
    w.search(QDate(2024, 5, 31), QDate(2024, 5, 1));
    ASSERT_EQ(w.ui.boxes.size(), 1);
    EXPECT_TRUE(w.ui.boxes[0].text.startsWith(u"Hay 0 documentos diferentes en la sucursal"));
    EXPECT_EQ(w.window->StatusPanels[0]->text(), u"0 docs suc - 0 en el server");
}

TEST(Search, FailedRequestKeepsThePreviousSearch) {
    BranchWorld w;
    w.branch->addDocument(Doc(QStringLiteral("A"), QStringLiteral("1"), {100}));
    // A repeated key: the grid marks its folio.
    w.branch->addDocument(Doc(QStringLiteral("B"), QStringLiteral("2"), {100}));
    w.branch->addDocument(Doc(QStringLiteral("B"), QStringLiteral("2"), {200}));
    w.server->addDocument(Doc(QStringLiteral("C"), QStringLiteral("3"), {100}));
    w.start();
    w.search(QDate(2024, 5, 1), QDate(2024, 5, 30));
    ASSERT_EQ(w.ws().comparison().recordCount(), 4);
    const QString panel0 = w.window->StatusPanels[0]->text();
    const QAbstractItemModel& grid = *w.window->cxGrid1->model();
    auto folioMarks = [&] {
        QStringList marks;
        for (int r = 0; r < grid.rowCount(); ++r)
            marks << grid.index(r, int(Column::Folio)).data(Qt::ToolTipRole).toString();
        return marks;
    };
    const QStringList marked = folioMarks();
    ASSERT_EQ(marked.count(QStringLiteral("Folio repetido en la sucursal (2 documentos)")), 2);

    w.peer->stop();
    w.ui.boxes.clear();
    w.search(QDate(2024, 5, 1), QDate(2024, 5, 31));
    ASSERT_EQ(w.ui.boxes.size(), 1);
    EXPECT_EQ(w.ui.boxes[0].caption, u"Error de conexión");
    EXPECT_TRUE(w.ui.boxes[0].text.startsWith(u"No fue posible conectarse a Trelvo"));
    EXPECT_EQ(w.ws().comparison().recordCount(), 4);
    EXPECT_EQ(w.window->StatusPanels[0]->text(), panel0);
    EXPECT_FALSE(w.window->bRepLocal->isEnabled());
    EXPECT_TRUE(w.window->bBuscar->isEnabled());
    // The rows on screen keep their marks, and a report of them names the search they came
    // from, its server total included.
    EXPECT_EQ(folioMarks(), marked);
    const ReportSummary summary = SummaryOf(w.ws());
    EXPECT_EQ(summary.desde, QDate(2024, 5, 1));
    EXPECT_EQ(summary.hasta, QDate(2024, 5, 30));
    EXPECT_EQ(summary.counts.serverTotal, 1);
    EXPECT_EQ(summary.counts.branchDifferent, 3);
    EXPECT_EQ(summary.branchCount, 3);
}

TEST(Search, FailureDuringTheLoadShowsTheCountsThenTheError) {
    BranchWorld w;
    w.branch->addDocument(Doc(QStringLiteral("A"), QStringLiteral("1"), {100}));
    w.server->addDocument(Doc(QStringLiteral("A"), QStringLiteral("1"), {100}));
    // The tool's role may no longer read the detail lines: the branch query fails.
    w.branch->execute(QStringLiteral("REVOKE SELECT ON doctos_in_det FROM ROLE usuario_microsip"));
    w.start();
    // "Buscar" is given back before the failure's own box.
    QList<bool> buscarAtBox;
    w.ui.onBox = [&](const ScriptedUserInterface::Box&) {
        buscarAtBox << w.window->bBuscar->isEnabled();
    };
    w.search(QDate(2024, 5, 1), QDate(2024, 5, 31));
    w.ui.onBox = nullptr;
    EXPECT_EQ(buscarAtBox, (QList<bool>{false, true}));
    ASSERT_EQ(w.ui.boxes.size(), 2);
    EXPECT_EQ(w.ui.boxes[0].text, u"Hay 0 documentos diferentes en la sucursal\r"
                                  u"Hay 0 documentos diferentes en el servidor\r"
                                  u"\r"
                                  u"Total de docs en la sucursal: 0\r"
                                  u"Total de docs en el servidor: 1"_qs);
    EXPECT_EQ(w.ui.boxes[1].flags, MessageFlags::IconError | MessageFlags::SystemModal);
    EXPECT_TRUE(w.ui.boxes[1].text.contains(u"DOCTOS_IN_DET", Qt::CaseInsensitive))
        << w.ui.boxes[1].text.toStdString();
    EXPECT_FALSE(w.ui.waitCursor);
    EXPECT_TRUE(w.window->bRepLocal->isEnabled());
    EXPECT_TRUE(w.window->bBuscar->isEnabled());
    EXPECT_FALSE(w.ws().comparison().controlsDisabled());
}

TEST(Search, NoBranchIdentifierMeansNoRequest) {
    BranchWorld w;
    w.branch->writeSetting({QStringLiteral("Sucursal")}, QString());
    w.start();
    w.search(QDate(2024, 5, 1), QDate(2024, 5, 31));
    EXPECT_TRUE(w.ui.boxes.isEmpty());
    EXPECT_FALSE(w.ws().comparison().isOpen());
    EXPECT_FALSE(w.window->bRepLocal->isEnabled());
}

// A branch whose number format writes decimals with a comma. With the peer set to "," the
// server's amounts arrive exact to the fourth decimal; with the peer left at "." the receive
// fails in the tool's words and no amount is read as another number (1234.5678 would read as
// 12345678 where the point groups thousands).
TEST(Search, AmountsTravelWithTheBranchsDecimalSeparator) {
    struct LocaleScope {
        QLocale saved;
        ~LocaleScope() { QLocale::setDefault(saved); }
    } scope;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    const struct {
        const char* stored;
        qint64 units;
        const char16_t* shown;
    } amounts[] = {{"1234.5678", 12345678, u"1.234,5678"},
                   {"0.0001", 1, u"0,0001"},
                   {"98765.4321", 987654321, u"98.765,4321"},
                   {"-12.3456", -123456, u"-12,3456"}};

    for (const QChar separator : {u',', u'.'}) {
        SCOPED_TRACE(QString(separator).toStdString());
        BranchWorld w;
        w.server->execute(QStringLiteral(
            "alter table doctos_in_det alter column costo_total type numeric(18, 4)"));
        for (const auto& a : amounts) {
            const int id = w.server->addDocument(
                Doc(QStringLiteral("Entrada"), QString::number(a.units), {100}));
            w.server->execute(
                QStringLiteral("update doctos_in_det set costo_total = %1 where docto_in_id = %2")
                    .arg(QString::fromLatin1(a.stored))
                    .arg(id));
        }
        w.branch->addDocument(Doc(QStringLiteral("Salida"), QStringLiteral("1"), {10050}));
        w.start(3, separator);
        w.window->vDecimales->setValue(4);
        w.search();
        Workspace& ws = w.ws();
        auto rows = rowsByKey(ws.comparison());
        EXPECT_EQ(rows[u"Salida/1"_qs].ff, Motive::Missing);

        if (separator == u',') {
            ASSERT_EQ(w.ui.boxes.size(), 1) << w.ui.boxes.value(0).text.toStdString();
            EXPECT_EQ(ws.counts().serverTotal, 4);
            ws.comparison().setFiltered(false);
            for (const auto& a : amounts) {
                const QString folio = QString::number(a.units);
                EXPECT_EQ(rows[u"Entrada/"_qs + folio].costoSrv, a.units) << a.stored;
                ASSERT_TRUE(ws.comparison().findKey(u"Entrada", folio));
                // Shown with the branch's own separators.
                EXPECT_EQ(ws.comparison().asText(field(Cmp::CostoSrv)),
                          QString::fromUtf16(a.shown));
            }
            ws.comparison().setFiltered(true);
        } else {
            ASSERT_EQ(w.ui.boxes.size(), 2);
            EXPECT_EQ(w.ui.boxes[0].caption, u"Error al recibir los datos");
            EXPECT_EQ(w.ui.boxes[0].text, u"'1234.5678' no es un valor de punto flotante válido");
            EXPECT_FALSE(ws.serverTableReceived());
            EXPECT_FALSE(ws.serverTable().isOpen());
            EXPECT_EQ(ws.counts().serverTotal, 0);
            EXPECT_EQ(rows.size(), 1u);
        }
        EXPECT_TRUE(
            w.ui.boxes.last().text.startsWith(u"Hay 1 documentos diferentes en la sucursal"));
    }
}

// The hourglass is on from the moment the server's request went through: over the branch's
// load and the comparison, not over the server's receive.
TEST(Search, TheHourglassCoversTheBranchLoadAndTheComparison) {
    BranchWorld w;
    const GeneratorOptions both{21, 300, QDate(2024, 5, 1), QDate(2024, 5, 31)};
    w.branch->generate(both);
    w.server->generate(both);
    w.start(40);
    struct CursorAtReport : RecordingProgress {
        explicit CursorAtReport(const ScriptedUserInterface& ui) : ui(ui) {}
        void showProgress(const QString& text, int percent) override {
            RecordingProgress::showProgress(text, percent);
            const std::lock_guard lock(mutex);
            cursor[text.section(u':', 0, 0)] << ui.waitCursor;
        }
        const ScriptedUserInterface& ui;
        std::mutex mutex;
        std::map<QString, QList<bool>> cursor;
    } reports(w.ui);
    w.ws().progress().setSink(&reports);
    w.ws().progress().setInterval(std::chrono::milliseconds(0));
    w.search(QDate(2024, 5, 1), QDate(2024, 5, 31));
    w.ws().progress().setSink(nullptr);
    ASSERT_EQ(w.ui.boxes.size(), 1) << w.ui.boxes.value(0).text.toStdString();
    const std::map<QString, QList<bool>> expected{
        {QStringLiteral("Recibiendo del servidor"), {false}},
        {QStringLiteral("Leyendo la sucursal"), {true}},
        {QStringLiteral("Comparando"), {true}},
    };
    for (const auto& [stage, onOff] : expected) {
        SCOPED_TRACE(stage.toStdString());
        ASSERT_TRUE(reports.cursor.count(stage));
        const QList<bool>& seen = reports.cursor.at(stage);
        EXPECT_EQ(QSet<bool>(seen.begin(), seen.end()), QSet<bool>(onOff.begin(), onOff.end()));
    }
    EXPECT_FALSE(w.ui.waitCursor);
}
