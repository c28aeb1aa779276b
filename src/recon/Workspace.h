#pragma once

#include "config/ConnectionSettings.h"
#include "config/StatusBarModel.h"
#include "db/CompanyDatabase.h"
#include "link/ServerConversation.h"
#include "platform/Cancellation.h"
#include "recon/ComparisonTables.h"
#include "recon/DifferenceView.h"
#include "recon/RowNotes.h"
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
// conversation and the counters of the last search.
class Workspace {
public:
    explicit Workspace(UserInterface& ui);
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    UserInterface& ui;
    std::unique_ptr<MemTable> mLocal = MakeComparisonTable();
    std::unique_ptr<MemTable> mSrv = MakeServerTable();
    // Where a search loads the branch's rows while the server's arrive; mLocal takes them once
    // the server's request went through.
    std::unique_ptr<MemTable> branchRows = MakeComparisonTable();
    StatusBarModel Status;
    // Long work's progress; silent until the window or the terminal gives it a sink.
    ProgressMeter progress;
    // The running command's stop request: the window's "Cancelar", the command line's Ctrl+C.
    Cancellation cancel;
    ViewFlags flags;
    ConnectionSettings settings;
    CompanyDatabase db;
    ServerConversation link;

    // Duplicate keys and what was sent, by mLocal row, until the next search.
    RowNotes notes;
    // The user's history of sent documents; empty: none kept.
    QString sentHistoryPath;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // The branch identifier ("Sucursal") the last server request sent.
    QString sucursal;
    // The last search that got past the server request: what it asked, when, and how many
    // branch documents it loaded; reports name them.
    struct SearchRecord {
        QDate desde;
        QDate hasta;
        QDateTime at;
        int branchCount = 0;
    } lastSearch;

    int totSrv = 0;
    int difSrv = 0;
    int difLoc = 0;
    bool conServ = false;
};
