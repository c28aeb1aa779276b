#include "recon/Workspace.h"

Workspace::Workspace(UserInterface& userInterface) : mUi(userInterface), mLink(userInterface) {
    AttachDifferenceView(*mComparison, *mServerTable, mFlags);
    // The handshake reads its value from the company database's settings tree.
    mLink.setSettingReader([this](const QString& top, const QString& sub, const QString& name) {
        return ReadSetting(mDb, top, sub, QString(), name);
    });
}

void Workspace::takeBranchRows() {
    if (!mBranchRows->isOpen())
        return;
    mComparison->setFiltered(false);
    mComparison->takeRowsFrom(*mBranchRows);
}
