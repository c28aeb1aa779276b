#pragma once

#include "config/ConnectionSettings.h"
#include "config/StatusBarModel.h"
#include "db/CompanyDatabase.h"
#include "link/ServerConversation.h"
#include "platform/Cancellation.h"
#include "recon/ComparisonTables.h"
#include "recon/DifferenceView.h"
#include "recon/RowNotes.h"
#include "recon/SearchCounts.h"
#include "seams/Progress.h"

#include <QDate>
#include <QDateTime>
#include <functional>
#include <memory>

class UserInterface;

// The controls of the "Inventarios" page that commands read and switch; the window implements
// it over its widgets.
class InventoryPage {
public:
    virtual ~InventoryPage() = default;
    virtual QDate desde() const = 0;   // vFecha1
    virtual QDate hasta() const = 0;   // vFecha2
    virtual int decimales() const = 0; // vDecimales
    virtual void setBuscarEnabled(bool on) = 0;
    virtual void setRepLocalEnabled(bool on) = 0;
};

// Everything the main window owns below the widgets, for its whole life: the two in-memory
// tables, the status texts, the connection settings, the database components, the server
// conversation and what the last search found.
class Workspace {
public:
    // The last search that got past the server request: what it asked, when, and how many
    // branch documents it loaded; reports name them.
    struct SearchRecord {
        QDate desde;
        QDate hasta;
        QDateTime at;
        int branchCount = 0;
    };

    explicit Workspace(UserInterface& ui);
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    UserInterface& ui() const { return mUi; }

    // The comparison table, the old program's mLocal: the branch's documents with the server's
    // values and the motive of each difference, as the grid shows them.
    MemTable& comparison() { return *mComparison; }
    const MemTable& comparison() const { return *mComparison; }
    // The server's documents of the last request.
    MemTable& serverTable() { return *mServerTable; }
    const MemTable& serverTable() const { return *mServerTable; }
    // Where a search loads the branch's rows while the server's arrive.
    MemTable& branchRows() { return *mBranchRows; }
    // Once the server's request went through: the loaded rows become the comparison table's,
    // unfiltered, as far as the load got. A load that never opened its table leaves the
    // comparison table as it was.
    void takeBranchRows();

    StatusBarModel& status() { return mStatus; }
    const StatusBarModel& status() const { return mStatus; }
    // Long work's progress; silent until the window or the terminal gives it a sink.
    ProgressMeter& progress() { return mProgress; }
    // The running command's stop request: the window's "Cancelar", the command line's Ctrl+C.
    Cancellation& cancel() { return mCancel; }
    // The "Mostrar:" check boxes; the comparison table's filter reads them.
    ViewFlags& flags() { return mFlags; }
    const ViewFlags& flags() const { return mFlags; }
    ConnectionSettings& settings() { return mSettings; }
    const ConnectionSettings& settings() const { return mSettings; }
    CompanyDatabase& db() { return mDb; }
    ServerConversation& link() { return mLink; }
    const ServerConversation& link() const { return mLink; }
    // Duplicate keys and what was sent, by comparison row, until the next search.
    RowNotes& notes() { return mNotes; }
    const RowNotes& notes() const { return mNotes; }

    // The user's history of sent documents; empty: none kept.
    const QString& sentHistoryPath() const { return mSentHistoryPath; }
    void setSentHistoryPath(const QString& path) { mSentHistoryPath = path; }
    // The time sends are noted with: the system clock unless set.
    QDateTime now() const { return mClock(); }
    void setClock(std::function<QDateTime()> clock) { mClock = std::move(clock); }

    // The branch identifier ("Sucursal") the last server request sent.
    const QString& sucursal() const { return mSucursal; }
    void setSucursal(const QString& branch) { mSucursal = branch; }

    const SearchRecord& lastSearch() const { return mLastSearch; }
    // A search got past the server request: its range and start, no branch document counted yet.
    void recordSearch(QDate desde, QDate hasta, const QDateTime& at) {
        mLastSearch = {desde, hasta, at, 0};
    }
    // The branch documents the recorded search loaded.
    void recordBranchCount(int count) { mLastSearch.branchCount = count; }

    // What the searches counted: the differences of the last comparison and the documents of
    // the last server table received.
    const SearchCounts& counts() const { return mCounts; }
    // Whether the server's table of the search came in whole; the comparison and the duplicate
    // check use it only then.
    bool serverTableReceived() const { return mServerTableReceived; }
    // A new search: no server document counted yet.
    void clearServerTotal() { mCounts.serverTotal = 0; }
    // The server's table came in whole with this many documents.
    void serverTableArrived(int documents) {
        mCounts.serverTotal = documents;
        mServerTableReceived = true;
    }
    // The server's table did not come, or came cut; its count stays as it was.
    void serverTableMissing() { mServerTableReceived = false; }
    // A stopped search keeps nothing of the server.
    void dropServerTable() {
        mServerTableReceived = false;
        mCounts.serverTotal = 0;
    }
    // The differences the comparison counted; the server's total is kept.
    void setDifferences(const SearchCounts& compared) {
        mCounts.branchDifferent = compared.branchDifferent;
        mCounts.serverDifferent = compared.serverDifferent;
    }

private:
    UserInterface& mUi;
    std::unique_ptr<MemTable> mComparison = MakeComparisonTable();
    std::unique_ptr<MemTable> mServerTable = MakeServerTable();
    std::unique_ptr<MemTable> mBranchRows = MakeComparisonTable();
    StatusBarModel mStatus;
    ProgressMeter mProgress;
    Cancellation mCancel;
    ViewFlags mFlags;
    ConnectionSettings mSettings;
    CompanyDatabase mDb;
    ServerConversation mLink;
    RowNotes mNotes;
    QString mSentHistoryPath;
    std::function<QDateTime()> mClock = [] { return QDateTime::currentDateTime(); };
    QString mSucursal;
    SearchRecord mLastSearch;
    SearchCounts mCounts;
    bool mServerTableReceived = false;
};
