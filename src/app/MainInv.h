#pragma once

#include "app/ExportDialog.h"
#include "recon/SearchRequest.h"
#include "recon/Workspace.h"

#include <QDate>
#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class BandedHeaderView;
class CommandRunner;
class CrossThreadProgress;
class CrossThreadUserInterface;
class QAction;
class ComparisonModel;
class QCheckBox;
class QDateEdit;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QShortcut;
class QSpinBox;
class QTabWidget;
class QTableView;
class StatusProgress;
class SupportEntries;
class UserInterface;
class WindowThreadCalls;

// The one window of the tool: the Inventarios page with its search and filter controls, the
// banded grid over the comparison table and the status bar. Handlers keep the names the
// window's controls give them.
class TfMainInv : public QMainWindow {
    Q_OBJECT
public:
    using Clock = std::function<QDate()>;
    // Asks what to look for, offering the last text; nothing when the user cancels.
    using FindPrompt = std::function<std::optional<QString>(const QString& last)>;
    // Asks where to export; nothing when the person cancels.
    using ExportFileChooser = std::function<std::optional<ExportChoice>()>;

    // Without a user interface of its own the window shows real message boxes.
    explicit TfMainInv(UserInterface* ui = nullptr, Clock today = {}, QWidget* parent = nullptr);
    ~TfMainInv() override;

    Workspace& workspace() { return *ws; }

    // The page as a search asks for it: vFecha1, vFecha2, vDecimales and the "Mostrar:" boxes.
    SearchRequest searchRequest() const;

    void FormShow();
    void FormActivate();
    void checkClick();
    void vDecimalesChange();
    // "Exportar...": the rows the grid shows, to the file the chooser names.
    void exportShownRows();
    // Tests name the file instead of the dialog.
    void setExportFileChooser(ExportFileChooser chooser) { mChooseExportFile = std::move(chooser); }

    // Ctrl+F: asks for a folio or part of a concept and moves to the next shown row that
    // matches, going round to the first; F3 looks for the same text again.
    void findDocument();
    void findNext();
    void setFindPrompt(FindPrompt prompt) { mFindPrompt = std::move(prompt); }

    // The layout kept for this user: window place and size, column widths. Restored at
    // creation when kept and reachable, saved when the window closes.
    void restoreLayout();
    // Returns what the user must hear when the layout could not be kept.
    QString saveLayout() const;

    // An error that escapes a command is shown in a box with a stop icon; the window stays
    // as the command left it.
    void runCommand(const std::function<void()>& command);

    // "Buscar" and "Replicar los documentos": the command runs on a worker thread over what the
    // page gave it, while the window keeps painting and takes no input but "Cancelar" (or
    // Escape); its result is put in place on the window's thread in one step, and the handler
    // returns once its boxes are answered.
    void bBuscarClick();
    void bRepLocalClick();
    bool commandRunning() const;
    // "Cancelar": the running command stops as soon as it can.
    void cancelCommand();

    bool firstTime() const { return FirstTime; }
    // Where the replication client's ini file is looked for: the program's own folder.
    void setProgramFolder(const QString& folder) { mProgramFolder = folder; }
    const QString& programFolder() const { return mProgramFolder; }
    // "Comprobar la conexión..." and the guide (F1).
    SupportEntries* support() const { return mSupport; }

    // Controls, named as the window's designer named them; tests reach them by these names.
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QFrame* Panel1 = nullptr;
    QDateEdit* vFecha1 = nullptr;
    QDateEdit* vFecha2 = nullptr;
    QPushButton* bBuscar = nullptr;
    QCheckBox* chCostos = nullptr;
    QSpinBox* vDecimales = nullptr;
    QCheckBox* chEstatus = nullptr;
    QCheckBox* chPartidas = nullptr;
    QCheckBox* chExiste = nullptr;
    QPushButton* bRepLocal = nullptr;
    QLabel* Label5 = nullptr;
    QTableView* cxGrid1 = nullptr;
    BandedHeaderView* gridHeader = nullptr;
    ComparisonModel* gridModel = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* BuscarDocumento = nullptr; // Ctrl+F, also in the popup menu
    QAction* BuscarSiguiente = nullptr; // F3
    QAction* Exportar1 = nullptr;       // Ctrl+E, disabled until a search has rows
    QLabel* ExportStatus = nullptr;     // the status bar's note of where the last export went
    std::array<QLabel*, StatusBarModel::PanelCount> StatusPanels{};
    QPushButton* bCancelar = nullptr; // in the status bar, shown while a command runs
    std::unique_ptr<StatusProgress> statusProgress;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPanel();
    void buildGrid();
    void buildPopupMenu();
    void buildStatusBar();
    void buildFindActions();
    void followTableCursor();
    void setRepLocalEnabled(bool on);
    // While a command runs: everything but "Cancelar" takes no input.
    void setBusy(bool busy);
    // After a command's boxes: the close or the first activation it held back.
    void commandEnded();

    std::unique_ptr<UserInterface> mOwnUi;
    UserInterface* mUi;
    // The commands' way to mUi and to the status panel from their worker thread.
    std::unique_ptr<WindowThreadCalls> mWindowCalls;
    std::unique_ptr<CrossThreadUserInterface> mCommandUi;
    std::unique_ptr<CrossThreadProgress> mCommandProgress;
    QShortcut* mCancelShortcut = nullptr;
    std::unique_ptr<CommandRunner> mRunner;
    bool mActivateWhenDone = false;
    QList<QAction*> mEnabledBeforeCommand; // the shortcuts a running command turned off
    Clock mToday;
    QString mProgramFolder;
    ExportFileChooser mChooseExportFile;
    std::unique_ptr<Workspace> ws;
    bool FirstTime = true;
    FindPrompt mFindPrompt;
    QString mFindText;
    bool mPlaced = false; // centred on the screen at its first showing
    SupportEntries* mSupport = nullptr;
};
