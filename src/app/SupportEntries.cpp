/*
 * Puts the same two actions in the grid's popup menu and behind a status bar button, so either
 * place runs the same handler. The window's PopupMenu must exist before the constructor runs. Each
 * connection check gets a new dialog, while the guide keeps one window that is brought forward
 * again.
 */
#include "app/SupportEntries.h"

#include "app/ConnectionCheckDialog.h"
#include "app/GuideWindow.h"
#include "app/MainInv.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

SupportEntries::SupportEntries(TfMainInv& window) : QObject(&window), mWindow(window) {
    setObjectName(u"SupportEntries"_s);
    ComprobarConexion = new QAction(u"Comprobar la conexión..."_s, &window);
    ComprobarConexion->setObjectName(u"ComprobarConexion"_s);
    connect(ComprobarConexion, &QAction::triggered, this, [this] {
        ConnectionCheckDialog* dialog = openConnectionCheck();
        dialog->exec();
        // The window is the dialog's parent, so without this each closed dialog would stay in
        // memory as long as the window does.
        dialog->deleteLater();
    });
    GuiaDeUso = new QAction(u"Guía de uso"_s, &window);
    GuiaDeUso->setObjectName(u"GuiaDeUso"_s);
    GuiaDeUso->setShortcut(QKeySequence::HelpContents);
    // F1 anywhere in the window, without the menu open.
    window.addAction(GuiaDeUso);
    connect(GuiaDeUso, &QAction::triggered, this, [this] { openGuide(); });

    window.PopupMenu->addSeparator();
    window.PopupMenu->addAction(ComprobarConexion);
    window.PopupMenu->addAction(GuiaDeUso);

    bAyuda = new QToolButton;
    bAyuda->setObjectName(u"bAyuda"_s);
    bAyuda->setText(u"Ayuda"_s);
    bAyuda->setAutoRaise(true);
    bAyuda->setFixedHeight(17);
    bAyuda->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(bAyuda);
    menu->addAction(ComprobarConexion);
    menu->addAction(GuiaDeUso);
    bAyuda->setMenu(menu);
    // The button was made without a parent; the status bar takes ownership here.
    window.statusBar()->addPermanentWidget(bAyuda);
}

ConnectionCheckDialog* SupportEntries::openConnectionCheck() {
    auto* dialog = new ConnectionCheckDialog(mWindow.programFolder(), &mWindow);
    dialog->start();
    return dialog;
}

GuideWindow* SupportEntries::openGuide() {
    // The QPointer turns null if the guide is destroyed, so the next call makes a new one.
    if (!mGuide)
        mGuide = new GuideWindow(&mWindow);
    mGuide->show();
    mGuide->raise();
    mGuide->activateWindow();
    return mGuide;
}
