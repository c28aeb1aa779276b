#include "cli/ZelmaCli.h"

#include "cli/CheckCommand.h"
#include "cli/NotesReport.h"
#include "cli/TerminalProgress.h"
#include "config/ConnectionSetup.h"
#include "db/FirebirdError.h"
#include "platform/Cancellation.h"
#include "recon/ComparisonTables.h"
#include "recon/Search.h"
#include "recon/SentHistory.h"
#include "replicate/Replication.h"
#include "replicate/Selection.h"
#include "report/DifferenceReport.h"
#include "report/Export.h"

#include <QDir>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// The exit status of the first failure a command told of.
ExitCode exitCodeOf(FailureKind kind) {
    switch (kind) {
    case FailureKind::None:
        return ExitCode::Ok;
    case FailureKind::Database:
        return ExitCode::Database;
    case FailureKind::ServerConnection:
        return ExitCode::ServerConnection;
    case FailureKind::ServerReply:
        return ExitCode::ServerReply;
    case FailureKind::Unexpected:
        break;
    }
    return ExitCode::Failure;
}

// Each line of a CSV filtered as the table's cells, its line ends kept.
QString TerminalCsv(const QString& csv) {
    QStringList lines = csv.split(u"\r\n"_s);
    for (QString& line : lines)
        line = TerminalText(line);
    return lines.join(u'\n');
}

} // namespace

ZelmaCli::ZelmaCli(QString programFolder, QTextStream& out, QTextStream& err, Clock today)
    : mProgramFolder(std::move(programFolder)), mOut(out), mErr(err),
      mToday(today ? std::move(today) : Clock([] { return QDate::currentDate(); })), mUi(err) {}

ZelmaCli::~ZelmaCli() = default;

ExitCode ZelmaCli::run(const QStringList& arguments) {
    try {
        mOptions = ParseCliOptions(arguments);
    } catch (const UsageError& error) {
        mErr << "zelma-cli: " << error.message() << "\n(zelma-cli --help muestra el uso)\n";
        mErr.flush();
        return ExitCode::Usage;
    }
    if (mOptions.command == CliCommand::Help || mOptions.command == CliCommand::Version) {
        mOut << (mOptions.command == CliCommand::Help ? CliHelpText() : VersionText());
        mOut.flush();
        return ExitCode::Ok;
    }
    if (mOptions.command == CliCommand::Check)
        return exitCodeOf(RunConnectionCheck(mProgramFolder, mOut, mStop));

    mWs = std::make_unique<Workspace>(mUi);
    mWs->setSentHistoryPath(DefaultSentHistoryPath());
    // A stop request (Ctrl+C) ends the running command the way the window's "Cancelar" does.
    const Cancellation::Hook stop(mStop, [this] { mWs->stopRequest().request(); });
    const QDate today = mToday();
    mRequest = {mOptions.from.value_or(QDate(today.year(), today.month(), 1)),
                mOptions.to.value_or(today), mOptions.decimals, mOptions.flags};
    // As the window's check boxes and decimals editor would have them.
    mWs->flags() = mOptions.flags;
    ApplyDecimals(mWs->comparison(), mOptions.decimals);
    if (mShowProgress) {
        mProgress = std::make_unique<TerminalProgress>(mErr);
        mWs->progress().setSink(mProgress.get());
        mWs->progress().setInterval(mProgressInterval);
    }

    try {
        if (const ExitCode code = connect(); code != ExitCode::Ok)
            return code;
        if (const ExitCode code = search(); code != ExitCode::Ok)
            return code;
        return mOptions.command == CliCommand::Send ? send() : ExitCode::Ok;
    } catch (const std::exception& error) {
        return failed(error);
    }
}

ExitCode ZelmaCli::failed(const std::exception& error) {
    // What the window's general handler would show, as a line.
    const auto* zelma = dynamic_cast<const ZelmaError*>(&error);
    mUi.write({zelma ? zelma->message() : QString::fromLocal8Bit(error.what()), u"Zelma"_s,
               MessageFlags::IconError});
    if (dynamic_cast<const FileWriteError*>(&error))
        return ExitCode::OutputFile;
    return dynamic_cast<const FirebirdError*>(&error) ? ExitCode::Database : ExitCode::Failure;
}

ExitCode ZelmaCli::connect() {
    try {
        SetupConnections(mWs->settings(), mProgramFolder, mWs->db(), mWs->status(), mUi);
    } catch (const FirebirdError&) {
        throw;
    } catch (const ZelmaError& error) {
        // The connection sources could not be read: a fault of the configuration.
        mUi.write({error.message(), u"Zelma"_s, MessageFlags::IconError});
        return ExitCode::Database;
    }
    // A failed connection has shown its own box.
    return mWs->db().fbDatabase.connected() ? ExitCode::Ok : ExitCode::Database;
}

ExitCode ZelmaCli::search() {
    SearchOutcome outcome = RunSearch(*mWs, mRequest);
    PutSearchInPlace(*mWs, outcome);
    if (outcome.end == SearchOutcome::End::Cancelled) {
        mUi.note(u"la búsqueda se detuvo; no se comparó nada"_s);
        return ExitCode::Failure;
    }
    if (!outcome.hasSummary()) {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        // The server request made none: its failures were shown, save a missing branch
        // identifier, which the window passes over in silence.
        if (outcome.failure)
            return exitCodeOf(outcome.failure.kind);
        mUi.note(u"la base de datos de la empresa no dice qué sucursal es (ajuste "
                 "\"Sucursal\"); no se preguntó al servidor"_s);
        return ExitCode::Database;
    }

    const CliUserInterface::Box summary{outcome.summary(), NoticeCaption(),
                                        MessageFlags::IconInformation | MessageFlags::SystemModal};
    if (outcome.error) {
        // The counts reached come first, as the window shows them first.
        mUi.write(summary);
        std::rethrow_exception(outcome.error);
    }
    if (mOptions.command == CliCommand::Search)
        writeReport(summary);
    else
        mUi.write(summary);
    return exitCodeOf(outcome.failure.kind);
}

void ZelmaCli::writeReport(const CliUserInterface::Box& summary) {
    const DifferenceReport report(mWs->comparison(), mOptions.decimals);
    const QString notes = SearchNotesText(mWs->comparison(), mWs->notes());
    auto put = [&](const QString& text) {
        if (mOptions.output)
            WriteTextFile(*mOptions.output, text);
        else
            mOut << text;
    };
    if (!mOptions.format) {
        // Colours only for a person at the terminal, never into a file.
        const bool colour = mColour && !mOptions.output;
        QString text =
            report.text(colour, &mWs->notes()) + u'\n' + TerminalLines(summary.text) + u'\n';
        if (!notes.isEmpty())
            text += u'\n' + notes;
        put(text);
    } else if (const ExportFormatInfo& format = ExportFormatInfoOf(*mOptions.format); format.text) {
        // Lossless for a program; a person at the terminal sees no control characters.
        if (mOptions.output)
            ExportDifferences(*mOptions.output, format.format, *mWs, mOptions.decimals,
                              CsvReader::Machine);
        else if (const QString document = format.text(report, CsvReader::Machine);
                 mOutputIsTerminal)
            mOut << TerminalCsv(document);
        else
            mOut << document;
        // The document holds rows only: what else there is to say goes beside it.
        mUi.write(summary);
        mErr << notes;
        mErr.flush();
    } else {
        ExportDifferences(*mOptions.output, format.format, *mWs, mOptions.decimals);
        mOut << TerminalLines(summary.text) << '\n';
        if (!notes.isEmpty())
            mOut << '\n' << notes;
    }
    mOut.flush();
}

ExitCode ZelmaCli::selectRows() {
    if (!mOptions.branchRows && !mOptions.serverRows)
        return ExitCode::Ok;
    MemTable& local = mWs->comparison();
    const int shown = local.isOpen() ? local.recordCount() : 0;
    const QList<int> toServer = mOptions.branchRows.value_or(QList<int>());
    const QList<int> toBranch = mOptions.serverRows.value_or(QList<int>());

    // Every named row must be shown and hold the document it is to send.
    QStringList faults;
    for (const int row : toServer) {
        if (row > shown)
            faults << u"la fila %1 no se muestra (la búsqueda muestra %2)"_s.arg(row).arg(shown);
        else if (!HasDocumentToSend(local, local.rowIdAt(row - 1), SendTo::Server))
            faults << u"la fila %1 no tiene documento de la sucursal que enviar"_s.arg(row);
    }
    for (const int row : toBranch) {
        if (row > shown)
            faults << u"la fila %1 no se muestra (la búsqueda muestra %2)"_s.arg(row).arg(shown);
        else if (!HasDocumentToSend(local, local.rowIdAt(row - 1), SendTo::Branch))
            faults << u"la fila %1 no tiene documento del servidor que pedir"_s.arg(row);
    }
    if (!faults.isEmpty()) {
        for (const QString& fault : std::as_const(faults))
            mUi.note(fault);
        mUi.note(u"no se envió nada"_s);
        return ExitCode::Usage;
    }

    const QSet<int> server(toServer.begin(), toServer.end());
    const QSet<int> branch(toBranch.begin(), toBranch.end());
    int row = 0;
    // The same walk as the popup menu's commands: shown rows only, in view order.
    WalkShownRows(local, [&](MemTable& table) {
        ++row;
        table.setBool(field(Cmp::Sel), server.contains(row));
        table.setBool(field(Cmp::SelSrv), branch.contains(row));
    });
    return ExitCode::Ok;
}

bool ZelmaCli::historyKeptTheSends() const {
    if (mWs->sentHistoryPath().isEmpty())
        return true;
    SentHistory history(mWs->sentHistoryPath());
    history.load(mWs->now());
    const MemTable& local = mWs->comparison();
    for (auto it = mWs->notes().sends.cbegin(); it != mWs->notes().sends.cend(); ++it) {
        if (it->outcome != SendNote::Outcome::Sent)
            continue;
        const int id = local.intAt(it.key(), field(it->toServer ? Cmp::id : Cmp::IDSrv));
        const auto at = history.lastSent(mWs->settings().sDB, it->toServer, id);
        // The file keeps whole seconds; another copy may have recorded a later send since.
        if (!at || at->secsTo(it->at) > 0)
            return false;
    }
    return true;
}

ExitCode ZelmaCli::send() {
    if (const ExitCode code = selectRows(); code != ExitCode::Ok)
        return code;

    MemTable& local = mWs->comparison();
    mUi.setConfirmed(mOptions.yes);
    const SendOutcome outcome = RunSend(*mWs, TickedRows(local));
    PutSendInPlace(*mWs, outcome);
    if (!outcome.historyProblem.isEmpty() && !outcome.hasSummary())
        mUi.write({outcome.historyProblem, kSentHistoryCaption, MessageFlags::IconWarning});
    if (outcome.error) {
        // No counts after a failure, as the window shows none; which rows went before it
        // still matters to whoever runs the send again.
        if (const QString notes = SendNotesText(local, mWs->notes()); !notes.isEmpty()) {
            mOut << notes;
            mOut.flush();
        }
        std::rethrow_exception(outcome.error);
    }
    if (outcome.end == SendOutcome::End::NotConfirmed) {
        mUi.note(u"no se envió nada; --yes confirma el envío"_s);
        return ExitCode::NotConfirmed;
    }
    if (outcome.hasSummary()) {
        mOut << TerminalLines(outcome.summary()) << '\n';
        if (const QString notes = SendNotesText(local, mWs->notes()); !notes.isEmpty())
            mOut << '\n' << notes;
        mOut.flush();
        if (!outcome.historyProblem.isEmpty())
            mUi.write({outcome.historyProblem, kSentHistoryCaption, MessageFlags::IconWarning});
    }

    ExitCode code = exitCodeOf(outcome.failure.kind);
    if (outcome.failure.kind == FailureKind::ServerConnection && !outcome.admitted) {
        // The run says nothing of a server it could not reach; a script must hear of it.
        mUi.note(u"no se pudo llegar al servidor de replicación %1:%2: %3"_s.arg(
            mWs->settings().fServidor, mWs->settings().fPuerto, outcome.failure.text));
    } else if (code == ExitCode::Ok && outcome.notSent > 0) {
        code = ExitCode::ServerReply;
    }
    // The sends went; a script must still hear that the history could not keep them (its box
    // said why), or the next search will not mark them.
    if (outcome.toServer + outcome.toBranch > 0 && !historyKeptTheSends()) {
        mUi.note(u"los envíos de esta vez no quedaron en el historial de envíos %1"_s.arg(
            QDir::toNativeSeparators(mWs->sentHistoryPath())));
        if (code == ExitCode::Ok)
            code = ExitCode::OutputFile;
    }
    if (outcome.end == SendOutcome::End::Cancelled)
        mUi.note(u"el envío se detuvo"_s);
    if (outcome.notSent > 0)
        mUi.note(outcome.notSent == 1
                     ? u"un documento marcado no se envió"_s
                     : u"%1 documentos marcados no se enviaron"_s.arg(outcome.notSent));
    return code;
}
