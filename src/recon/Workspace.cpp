#include "recon/Workspace.h"

Workspace::Workspace(UserInterface& userInterface) : mUi(userInterface), mLink(userInterface) {
    AttachDifferenceView(comparison(), serverTable(), mFlags);
    // The handshake reads its value from the company database's settings tree.
    mLink.setSettingReader([this](const QString& top, const QString& sub, const QString& name) {
        return ReadSetting(mDb, top, sub, QString(), name);
    });
}

void Workspace::takeSearch(SearchTables& tables, const SearchRecord& record,
                           const SearchCounts& counts, const QString& sucursal) {
    // The tables keep their own filter, display settings and views; only the rows change.
    serverTable().takeRowsFrom(*tables.server);
    mShown.serverReceived = tables.serverReceived;
    if (tables.comparison->isOpen()) {
        // Filtered on the search's thread with the flags it was made with, which become the
        // window's below: the view comes with the rows.
        comparison().takeRowsAndViewFrom(*tables.comparison);
        mShown.notes = std::move(tables.notes);
    }
    mLastSearch = record;
    mCounts = counts;
    mSucursal = sucursal;
}
