#pragma once

// For test folders that link the window (app) and the test-data library (fixturegen).

#include "app/MainInv.h"
#include "fixture/CompanyFixture.h"
#include "link/HandshakeTexts.h"
#include "support/ConnectionSources.h"
#include "support/ScriptedUserInterface.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

// A branch's company database and the server's copy of it in one folder that the Firebird
// server can also reach, and the window offscreen, connected the way a workstation connects:
// the client's ini file, ProgramData.xml and the settings tree. Who serves the copy, and how,
// is the owner's part: it points the branch at a port and then opens the window.
class BranchWorkstation {
public:
    static constexpr int kBranchId = 7;

    explicit BranchWorkstation(const QString& secret) {
        EXPECT_TRUE(folder.isValid());
        branch = std::make_unique<CompanyFixture>(branchPath());
        server = std::make_unique<CompanyFixture>(serverPath());
        branch->addBranch(kBranchId, QStringLiteral("L"), QStringLiteral("A"));
        branch->writeSetting({QStringLiteral("Sucursal")}, QString::number(kBranchId));
        branch->writeSetting({HandshakeSettingTop(), HandshakeSettingSub(), HandshakeSettingName()},
                             HandshakeSettingValue(secret));
        branch->writeSetting({QStringLiteral("Trelvo"), QStringLiteral("Config_Cliente"),
                              QStringLiteral("servidor")},
                             QStringLiteral("127.0.0.1"));
    }
    // The owner closes the window before it stops whatever serves the copy.
    ~BranchWorkstation() { window.reset(); }
    BranchWorkstation(const BranchWorkstation&) = delete;
    BranchWorkstation& operator=(const BranchWorkstation&) = delete;

    QString branchPath() const { return folder.filePath(QStringLiteral("BRANCH.FDB")); }
    QString serverPath() const { return folder.filePath(QStringLiteral("SERVER.FDB")); }
    QString requestsPath() const { return folder.filePath(QStringLiteral("REQUESTS.FDB")); }

    // The same document on both sides.
    void addBoth(const FixtureDocument& doc) {
        branch->addDocument(doc);
        server->addDocument(doc);
    }

    // Points the branch at the replication server's port and lets go of the branch database,
    // which the window opens next.
    void pointAt(int port) {
        branch->writeSetting(
            {QStringLiteral("Trelvo"), QStringLiteral("Config_Cliente"), QStringLiteral("puerto")},
            QString::number(port));
        branch->close();
    }

    // Writes the connection sources and opens the window on the branch database, which it
    // connects on its first activation: as a local file through the embedded engine, or over
    // host:path through the Firebird server.
    void openWindow(int readTimeoutMs, bool overServer = false) {
        writeConnectionSources(overServer);
        window = std::make_unique<TfMainInv>(&ui, [] { return QDate(2024, 5, 20); });
        window->setProgramFolder(folder.path());
        window->workspace().link().readTimeoutMs = readTimeoutMs;
        window->show();
        window->FormActivate();
    }

    // Runs the search over a range, as the button does.
    void search(QDate from = QDate(2024, 5, 1), QDate to = QDate(2024, 5, 31)) {
        window->vFecha1->setDate(from);
        window->vFecha2->setDate(to);
        window->bBuscar->click();
    }
    // Presses "Replicar los documentos" and answers Yes.
    void replicate() {
        ui.answers.push_back(ButtonId::Yes);
        window->bRepLocal->click();
    }

    Workspace& ws() { return window->workspace(); }

    // Captions and texts of the boxes shown since the last call.
    QList<ScriptedUserInterface::Box> takeBoxes() {
        QList<ScriptedUserInterface::Box> boxes = ui.boxes;
        ui.boxes.clear();
        return boxes;
    }

    ServerFolder folder;
    ScriptedUserInterface ui;
    std::unique_ptr<CompanyFixture> branch;
    std::unique_ptr<CompanyFixture> server;
    std::unique_ptr<TfMainInv> window;

private:
    void writeConnectionSources(bool overServer) {
        WriteTestFile(folder.filePath(QStringLiteral("TrelvoCliente.ini")),
                      ClientIniText(QStringLiteral("Local"), QStringLiteral("BRANCH")));
        const QString appData = folder.filePath(QStringLiteral("appdata"));
        WriteTestFile(
            appData + QStringLiteral("/Microsip/ProgramData.xml"),
            ProgramDataXml(XmlConnection(QStringLiteral("Local"),
                                         overServer ? QStringLiteral("127.0.0.1") : QString(),
                                         folder.path() + u'/', QStringLiteral("0")))
                .toUtf8());
        mSources.set(appData);
    }

    PlatformSourcesScope mSources;
};

// A document dated in May 2024 by default, with one detail line per amount in hundredths.
inline FixtureDocument Doc(const QString& conceptName, const QString& folio,
                           QList<qint64> lineCents = {10000},
                           const QString& cancelled = QStringLiteral("N"),
                           QDate date = QDate(2024, 5, 10)) {
    FixtureDocument d;
    d.conceptName = conceptName;
    d.folio = folio;
    d.date = date;
    d.cancelled = cancelled;
    d.warehouse = QStringLiteral("Almacén general");
    d.lineCents = lineCents;
    return d;
}
