#pragma once

#include <QObject>
#include <QPointer>

class ConnectionCheckDialog;
class GuideWindow;
class QAction;
class TfMainInv;
class QToolButton;

// What staff and support reach for when something fails: "Comprobar la conexión..." and the
// guide (F1). Both sit at the end of the grid's popup menu and behind "Ayuda" at the right of
// the status bar, so nothing of the window's own layout moves.
class SupportEntries : public QObject {
    Q_OBJECT
public:
    explicit SupportEntries(TfMainInv& window);

    // Opens the check's dialog and starts the walk; the dialog is modal.
    ConnectionCheckDialog* openConnectionCheck();
    // Shows the guide's window, made at the first call.
    GuideWindow* openGuide();

    QAction* ComprobarConexion = nullptr;
    QAction* GuiaDeUso = nullptr;
    QToolButton* bAyuda = nullptr;

private:
    TfMainInv& mWindow;
    QPointer<GuideWindow> mGuide;
};
