#include "recon/Workspace.h"

Workspace::Workspace(UserInterface& userInterface) : ui(userInterface), link(userInterface) {
    AttachDifferenceView(*mLocal, *mSrv, flags);
    // The handshake reads its value from the company database's settings tree.
    link.setSettingReader([this](const QString& top, const QString& sub, const QString& name) {
        return ReadSetting(db, top, sub, QString(), name);
    });
}
