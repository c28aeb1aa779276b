#pragma once

#include "config/ConnectionSettings.h"
#include "config/StatusBarModel.h"
#include "db/CompanyDatabase.h"
#include "link/ServerConversation.h"
#include "platform/Cancellation.h"
#include "recon/DifferenceView.h"
#include "recon/RowNotes.h"
#include "recon/SearchCounts.h"
#include "recon/SearchTables.h"
#include "seams/Progress.h"

#include <QDate>
#include <QDateTime>
#include <functional>
#include <memory>

class UserInterface;

// Everything the main window owns below the widgets, for its whole life: the tables the grid
// shows, the status texts, the connection settings, the database components, the server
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
    // values and the motive of each difference, as the grid shows them. Only the window's
    // thread (or the command line's) touches it; a search fills tables of its own.
    MemTable& comparison() { return *mShown.comparison; }
    const MemTable& comparison() const { return *mShown.comparison; }
    // The server's documents of the last search put in place.
    MemTable& serverTable() { return *mShown.server; }
    const MemTable& serverTable() const { return *mShown.server; }

    StatusBarModel& status() { return mStatus; }
    const StatusBarModel& status() const { return mStatus; }
    // Long work's progress; silent until the window or the terminal gives it a sink.
    ProgressMeter& progress() { return mProgress; }
    // The running command's stop request: the window's "Cancelar", the command line's Ctrl+C.
    Cancellation& stopRequest() { return mCancel; }
    // The "Mostrar:" check boxes; the comparison table's filter reads them.
    ViewFlags& flags() { return mFlags; }
    const ViewFlags& flags() const { return mFlags; }
    ConnectionSettings& settings() { return mSettings; }
    const ConnectionSettings& settings() const { return mSettings; }
    CompanyDatabase& db() { return mDb; }
    ServerConversation& link() { return mLink; }
    const ServerConversation& link() const { return mLink; }
    // Duplicate keys and what was sent, by comparison row, until the next search.
    RowNotes& notes() { return mShown.notes; }
    const RowNotes& notes() const { return mShown.notes; }

    // The user's history of sent documents; empty: none kept.
    const QString& sentHistoryPath() const { return mSentHistoryPath; }
    void setSentHistoryPath(const QString& path) { mSentHistoryPath = path; }
    // The time sends are noted with: the system clock unless set.
    QDateTime now() const { return mClock(); }
    void setClock(std::function<QDateTime()> clock) { mClock = std::move(clock); }

    // The branch identifier ("Sucursal") the last search put in place sent.
    const QString& sucursal() const { return mSucursal; }

    const SearchRecord& lastSearch() const { return mLastSearch; }
    // What the searches counted: the differences of the last comparison and the documents of
    // the last server table received.
    const SearchCounts& counts() const { return mCounts; }
    // Whether the server's table of the search came in whole; the comparison and the duplicate
    // check use it only then.
    bool serverTableReceived() const { return mShown.serverReceived; }

    // A search that got past the server's request, put in place in one step: its server table,
    // and its comparison rows with their notes when its load opened them (else the grid keeps
    // the rows it shows, and their notes); its record, counts and branch identifier.
    void takeSearch(SearchTables& tables, const SearchRecord& record, const SearchCounts& counts,
                    const QString& sucursal);

private:
    UserInterface& mUi;
    SearchTables mShown;
    StatusBarModel mStatus;
    ProgressMeter mProgress;
    Cancellation mCancel;
    ViewFlags mFlags;
    ConnectionSettings mSettings;
    CompanyDatabase mDb;
    ServerConversation mLink;
    QString mSentHistoryPath;
    std::function<QDateTime()> mClock = [] { return QDateTime::currentDateTime(); };
    QString mSucursal;
    SearchRecord mLastSearch;
    SearchCounts mCounts;
};
