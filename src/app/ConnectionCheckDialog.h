#pragma once

#include "diag/ConnectionCheck.h"

#include <QDialog>
#include <thread>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Comprobar la conexión": the connection check in a dialog that fills as the walk goes. The
// walk runs on a thread of its own, so the window keeps painting; "Cancelar" stops it, and
// "Copiar" puts the whole text on the clipboard for an e-mail or a ticket.
class ConnectionCheckDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConnectionCheckDialog(const QString& programFolder, QWidget* parent = nullptr);
    ~ConnectionCheckDialog() override;

    // Starts the walk; the dialog shows it as it goes.
    void start();
    bool running() const { return mRunning; }
    // The kind of the first link that broke, once the walk ended.
    FailureKind outcome() const { return mOutcome; }
    QString text() const { return mTranscript.text(); }
    // "Copiar"
    void copyText() const;

    QLabel* Estado = nullptr;
    QPlainTextEdit* Texto = nullptr;
    QPushButton* bCopiar = nullptr;
    QPushButton* bCancelar = nullptr; // "Cerrar" once the walk ended

signals:
    void walkEnded(FailureKind outcome);

public slots:
    // Escape and the window's close button: a running walk is stopped first.
    void reject() override;

private:
    void addLine(const CheckLine& line);
    void ended(FailureKind outcome);
    void cancelOrClose();

    ConnectionCheck mCheck;
    CheckTranscript mTranscript;
    std::thread mWorker;
    bool mRunning = false;
    bool mCloseWhenEnded = false;
    FailureKind mOutcome = FailureKind::None;
};
