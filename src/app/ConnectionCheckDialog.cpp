/*
 * Runs a connection check on a worker thread and writes its lines into the dialog as they come.
 * The check reports on the worker's thread, and each report is queued to the window's thread,
 * where it is added to the transcript and the text box. The end of the run is queued the same way,
 * behind the lines, and there the thread is joined and the outcome shown. The widgets, the
 * transcript and the running state are therefore touched only by the window's thread and need no
 * lock. A close asked for during a run cancels it first and takes effect when the run has ended.
 */
#include "app/ConnectionCheckDialog.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QString OutcomeText(FailureKind outcome) {
    switch (outcome) {
    case FailureKind::None:
        return u"Todos los pasos funcionaron."_s;
    case FailureKind::Database:
        return u"Falló la configuración o la base de datos de la empresa: vea la línea FALLA."_s;
    case FailureKind::ServerConnection:
        return u"No se pudo llegar al servidor de replicación: vea la línea FALLA."_s;
    case FailureKind::ServerReply:
        return u"El servidor de replicación no admitió a esta sucursal: vea la línea FALLA."_s;
    // Leaves the switch for the text below, so this outcome reads as a cancelled check.
    case FailureKind::Unexpected:
        break;
    }
    return u"La comprobación se canceló."_s;
}

} // namespace

// The queued call holds a copy of the line, because the reference need not outlive the callback.
ConnectionCheckDialog::ConnectionCheckDialog(const QString& programFolder, QWidget* parent)
    : QDialog(parent), mCheck(programFolder, [this](const CheckLine& line) {
          // From the walk's thread; a line posted after the dialog went is dropped with it.
          QMetaObject::invokeMethod(
              this, [this, line] { addLine(line); }, Qt::QueuedConnection);
      }) {
    setObjectName(u"ConnectionCheckDialog"_s);
    setWindowTitle(u"Comprobar la conexión"_s);
    resize(960, 560);

    Estado = new QLabel(u"Comprobando..."_s);
    Estado->setObjectName(u"Estado"_s);
    Texto = new QPlainTextEdit;
    Texto->setObjectName(u"Texto"_s);
    Texto->setReadOnly(true);
    Texto->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Texto->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    bCopiar = new QPushButton(u"Copiar"_s);
    bCopiar->setObjectName(u"bCopiar"_s);
    bCancelar = new QPushButton(u"Cancelar"_s);
    bCancelar->setObjectName(u"bCancelar"_s);
    connect(bCopiar, &QPushButton::clicked, this, &ConnectionCheckDialog::copyText);
    connect(bCancelar, &QPushButton::clicked, this, &ConnectionCheckDialog::cancelOrClose);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bCopiar);
    buttons->addWidget(bCancelar);
    // Setting the layout on the dialog makes it the parent of the widgets created above without
    // one, so they are deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Estado);
    layout->addWidget(Texto, 1);
    layout->addLayout(buttons);
}

// The worker uses mCheck and this, so it must end before the members go; destroying a joinable
// std::thread would also end the program. Cancelling first shortens the wait.
ConnectionCheckDialog::~ConnectionCheckDialog() {
    if (mWorker.joinable()) {
        mCheck.cancel();
        mWorker.join();
    }
}

void ConnectionCheckDialog::start() {
    // Assigning to a std::thread that is still joinable ends the program, so a new run needs the
    // last one joined.
    if (mRunning || mWorker.joinable())
        return;
    mRunning = true;
    mWorker = std::thread([this] {
        const FailureKind outcome = mCheck.run();
        // Here, so that the window's thread never waits on the database when it joins.
        mCheck.letGo();
        // Posted from the same thread after the lines, so it is handled after the last of them.
        QMetaObject::invokeMethod(
            this, [this, outcome] { ended(outcome); }, Qt::QueuedConnection);
    });
}

void ConnectionCheckDialog::addLine(const CheckLine& line) {
    QTextCharFormat format;
    if (line.state == CheckState::Failed) {
        format.setForeground(QColor(0xB0, 0x00, 0x00));
        format.setFontWeight(QFont::Bold);
    } else if (line.state == CheckState::Skipped) {
        format.setForeground(QColor(0x80, 0x80, 0x80));
    }
    // A separate cursor writes at the end wherever the widget's own one stands. Read-only holds
    // back the user's input, not this.
    QTextCursor cursor(Texto->document());
    cursor.movePosition(QTextCursor::End);
    const QString added = mTranscript.add(line);
    // A new link's title is written bold, its line in the line's colours.
    const QString lineText = CheckLineText(line) + u'\n';
    // The transcript returns the line with any new title in front. If it adds 30 characters and
    // the line takes 20, the first 10 are the title.
    if (added.size() > lineText.size()) {
        QTextCharFormat title;
        title.setFontWeight(QFont::Bold);
        cursor.insertText(added.left(added.size() - lineText.size()), title);
    }
    cursor.insertText(lineText, format);
    Texto->ensureCursorVisible();
}

void ConnectionCheckDialog::ended(FailureKind outcome) {
    // Posting this call was the worker's last step, so the join hardly waits.
    if (mWorker.joinable())
        mWorker.join();
    mRunning = false;
    mOutcome = outcome;
    QTextCursor cursor(Texto->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(mTranscript.end(), QTextCharFormat());
    Estado->setText(OutcomeText(outcome));
    bCancelar->setText(u"Cerrar"_s);
    bCancelar->setEnabled(true);
    // Emitted once the state and the buttons are settled, and before a delayed close.
    emit walkEnded(outcome);
    if (mCloseWhenEnded)
        QDialog::reject();
}

void ConnectionCheckDialog::copyText() const {
    // Takes the whole transcript, whatever is selected in the text box.
    QGuiApplication::clipboard()->setText(mTranscript.text());
}

void ConnectionCheckDialog::cancelOrClose() {
    if (!mRunning) {
        accept();
        return;
    }
    // This only asks the run to stop. The dialog still counts as running until ended arrives,
    // which turns the button on again as the one that closes.
    mCheck.cancel();
    bCancelar->setText(u"Cancelando..."_s);
    bCancelar->setEnabled(false);
}

// Escape and the window's close button arrive here too. During a run the base class is not called,
// so the dialog stays open until ended closes it.
void ConnectionCheckDialog::reject() {
    if (!mRunning) {
        QDialog::reject();
        return;
    }
    mCloseWhenEnded = true;
    cancelOrClose();
}
