#include "cli/ZelmaCli.h"

#include "cli/NotesReport.h"
#include "cli/TerminalProgress.h"
#include "config/ConnectionSetup.h"
#include "db/FirebirdError.h"
#include "link/WinsockErrorText.h"
#include "recon/ComparisonTables.h"
#include "recon/Search.h"
#include "recon/SentHistory.h"
#include "replicate/Replication.h"
#include "replicate/Selection.h"
#include "report/DifferenceReport.h"
#include "report/Export.h"

#include <QDir>
#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

const QString kNotice = u"Aviso del sistema"_s;

// What a box of the tool says went wrong; Ok for boxes that report no failure.
ExitCode failureOf(const CliUserInterface::Box& box) {
    struct Kind {
        const char16_t* caption;
        ExitCode code;
    };
    static const Kind kinds[] = {
        {u"Error al conectar", ExitCode::Database},
        {u"Error sucursales locales", ExitCode::Database},
        {u"Error de conexión", ExitCode::ServerConnection},
        {u"Error al recibir los datos", ExitCode::ServerReply},
        // Outside a command's result, a notice carries the server's refusal or an answer that
        // could not be read.
        {u"Aviso del sistema", ExitCode::ServerReply},
        {u"Enviar inventarios", ExitCode::Ok},
        // The user's history of sent documents is no part of the command's result.
        {u"Historial de envíos", ExitCode::Ok},
    };
    for (const Kind& kind : kinds)
        if (box.caption == QStringView(kind.caption))
            return kind.code;
    return ExitCode::Failure;
}

// The first failure among the boxes shown from index `from` on, leaving out the result.
ExitCode firstFailure(const QList<CliUserInterface::Box>& boxes, qsizetype from,
                      const std::optional<CliUserInterface::Box>& result) {
    for (qsizetype i = from; i < boxes.size(); ++i) {
        const CliUserInterface::Box& box = boxes[i];
        if (result && box.text == result->text && box.caption == result->caption) {
            continue;
        }
        if (const ExitCode code = failureOf(box); code != ExitCode::Ok)
            return code;
    }
    return ExitCode::Ok;
}

// Each line of a CSV filtered as the table's cells, its line ends kept.
QString TerminalCsv(const QString& csv) {
    QStringList lines = csv.split(u"\r\n"_s);
    for (QString& line : lines)
        line = TerminalText(line);
    return lines.join(u'\n');
}

// What a replication run may do with a shown row, read before the run.
struct Wanted {
    bool toServer = false;
    bool toBranch = false;
};

} // namespace

// The controls of the Inventarios page, from the options. The search enables "Replicar los
// documentos" just before its summary, which tells the terminal that the next box is the
// result.
class ZelmaCli::Page : public InventoryPage {
public:
    Page(const CliOptions& options, QDate today, CliUserInterface& ui)
        : mFrom(options.from.value_or(QDate(today.year(), today.month(), 1))),
          mTo(options.to.value_or(today)), mDecimals(options.decimals), mUi(ui) {}

    QDate desde() const override { return mFrom; }
    QDate hasta() const override { return mTo; }
    int decimales() const override { return mDecimals; }
    void setBuscarEnabled(bool) override {}
    void setRepLocalEnabled(bool on) override {
        if (on)
            mUi.expectResult();
    }

private:
    QDate mFrom;
    QDate mTo;
    int mDecimals;
    CliUserInterface& mUi;
};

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
    if (mOptions.command == CliCommand::Help) {
        mOut << CliHelpText();
        mOut.flush();
        return ExitCode::Ok;
    }

    mWs = std::make_unique<Workspace>(mUi);
    mWs->sentHistoryPath = DefaultSentHistoryPath();
    mPage = std::make_unique<Page>(mOptions, mToday(), mUi);
    // As the window's check boxes and decimals editor would have them.
    mWs->flags = mOptions.flags;
    ApplyDecimals(*mWs->mLocal, mOptions.decimals);
    if (mShowProgress) {
        mProgress = std::make_unique<TerminalProgress>(mErr);
        mWs->progress.setSink(mProgress.get());
        mWs->progress.setInterval(mProgressInterval);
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
    // What the window's general handler would show, as a line; a result box that came before
    // the failure (the search's summary) is written first, as the window shows it first.
    if (const auto result = mUi.takeResult())
        mUi.write(*result);
    mUi.releaseNotices(QString());
    const auto* zelma = dynamic_cast<const ZelmaError*>(&error);
    mUi.write({zelma ? zelma->message() : QString::fromLocal8Bit(error.what()), u"Zelma"_s,
               MessageFlags::IconError});
    if (dynamic_cast<const FileWriteError*>(&error))
        return ExitCode::OutputFile;
    return dynamic_cast<const FirebirdError*>(&error) ? ExitCode::Database : ExitCode::Failure;
}

ExitCode ZelmaCli::connect() {
    try {
        SetupConnections(mWs->settings, mProgramFolder, mWs->db, mWs->Status, mUi);
    } catch (const FirebirdError&) {
        throw;
    } catch (const ZelmaError& error) {
        // The connection sources could not be read: a fault of the configuration.
        mUi.write({error.message(), u"Zelma"_s, MessageFlags::IconError});
        return ExitCode::Database;
    }
    // A failed connection has shown its own box.
    return mWs->db.fbDatabase.connected() ? ExitCode::Ok : ExitCode::Database;
}

ExitCode ZelmaCli::search() {
    const qsizetype firstBox = mUi.boxes().size();
    bBuscarClick(*mWs, *mPage);
    const std::optional<CliUserInterface::Box> summary = mUi.takeResult();

    if (!summary) {
        // The server request made none: its failures were shown, save a missing branch
        // identifier, which the window passes over in silence.
        const ExitCode code = firstFailure(mUi.boxes(), firstBox, std::nullopt);
        if (code != ExitCode::Ok)
            return code;
        mUi.note(u"la base de datos de la empresa no dice qué sucursal es (ajuste "
                 "\"Sucursal\"); no se preguntó al servidor"_s);
        return ExitCode::Database;
    }

    if (mOptions.command == CliCommand::Search)
        writeReport(*summary);
    else
        mUi.write(*summary);
    return firstFailure(mUi.boxes(), firstBox, summary);
}

void ZelmaCli::writeReport(const CliUserInterface::Box& summary) {
    const DifferenceReport report(*mWs->mLocal, mOptions.decimals);
    const QString notes = SearchNotesText(*mWs->mLocal, mWs->notes);
    auto put = [&](const QString& text) {
        if (mOptions.output)
            WriteTextFile(*mOptions.output, text);
        else
            mOut << text;
    };
    switch (mOptions.format) {
    case OutputFormat::Csv:
        // Lossless for a program; a person at the terminal sees no control characters.
        put(mOutputIsTerminal && !mOptions.output ? TerminalCsv(report.csv()) : report.csv());
        // The CSV document holds rows only.
        mUi.write(summary);
        mErr << notes;
        mErr.flush();
        break;
    case OutputFormat::Xlsx:
        ExportDifferences(*mOptions.output, ExportFormat::Workbook, *mWs, mOptions.decimals);
        mOut << TerminalLines(summary.text) << '\n';
        if (!notes.isEmpty())
            mOut << '\n' << notes;
        break;
    case OutputFormat::Table: {
        // Colours only for a person at the terminal, never into a file.
        const bool colour = mColour && !mOptions.output;
        QString text =
            report.text(colour, &mWs->notes) + u'\n' + TerminalLines(summary.text) + u'\n';
        if (!notes.isEmpty())
            text += u'\n' + notes;
        put(text);
        break;
    }
    }
    mOut.flush();
}

ExitCode ZelmaCli::selectRows() {
    if (!mOptions.branchRows && !mOptions.serverRows)
        return ExitCode::Ok;
    MemTable& local = *mWs->mLocal;
    const int shown = local.isOpen() ? local.recordCount() : 0;
    const QList<int> toServer = mOptions.branchRows.value_or(QList<int>());
    const QList<int> toBranch = mOptions.serverRows.value_or(QList<int>());

    // Every named row must be shown and hold the document it is to send.
    QStringList faults;
    for (const int row : toServer) {
        if (row > shown)
            faults << u"la fila %1 no se muestra (la búsqueda muestra %2)"_s.arg(row).arg(shown);
        else if (local.isNullAt(local.rowIdAt(row - 1), field(Cmp::id)))
            faults << u"la fila %1 no tiene documento de la sucursal que enviar"_s.arg(row);
    }
    for (const int row : toBranch) {
        if (row > shown)
            faults << u"la fila %1 no se muestra (la búsqueda muestra %2)"_s.arg(row).arg(shown);
        else if (local.intAt(local.rowIdAt(row - 1), field(Cmp::IDSrv)) <= 0)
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
    if (mWs->sentHistoryPath.isEmpty())
        return true;
    SentHistory history(mWs->sentHistoryPath);
    history.load(mWs->now());
    const MemTable& local = *mWs->mLocal;
    for (auto it = mWs->notes.sends.cbegin(); it != mWs->notes.sends.cend(); ++it) {
        if (it->outcome != SendNote::Outcome::Sent)
            continue;
        const int id = local.intAt(it.key(), field(it->toServer ? Cmp::id : Cmp::IDSrv));
        const auto at = history.lastSent(mWs->settings.sDB, it->toServer, id);
        // The file keeps whole seconds; another copy may have recorded a later send since.
        if (!at || at->secsTo(it->at) > 0)
            return false;
    }
    return true;
}

ExitCode ZelmaCli::send() {
    if (const ExitCode code = selectRows(); code != ExitCode::Ok)
        return code;

    // The rows the run may handle, as it decides: branch side first, each by its identifier.
    MemTable& local = *mWs->mLocal;
    QHash<int, Wanted> wanted;
    const int shown = local.isOpen() ? local.recordCount() : 0;
    for (int position = 0; position < shown; ++position) {
        const int rowId = local.rowIdAt(position);
        Wanted w;
        w.toServer = local.boolAt(rowId, field(Cmp::Sel)) && local.intAt(rowId, field(Cmp::id)) > 0;
        w.toBranch = !w.toServer && local.boolAt(rowId, field(Cmp::SelSrv)) &&
                     local.intAt(rowId, field(Cmp::IDSrv)) > 0;
        if (w.toServer || w.toBranch)
            wanted.insert(rowId, w);
    }

    const qsizetype firstBox = mUi.boxes().size();
    mUi.setConfirmed(mOptions.yes);
    mUi.holdNotices(true);
    try {
        bRepLocalClick(*mWs);
    } catch (...) {
        mUi.releaseNotices(QString());
        // No counts after a failure, as the window shows none; which rows went before it
        // still matters to whoever runs the send again.
        if (const QString notes = SendNotesText(local, mWs->notes); !notes.isEmpty()) {
            mOut << notes;
            mOut.flush();
        }
        throw;
    }

    int toServer = 0;
    int toBranch = 0;
    int pending = 0;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        const bool sent = it->toServer ? !local.boolAt(it.key(), field(Cmp::Sel))
                                       : !local.boolAt(it.key(), field(Cmp::SelSrv));
        if (!sent)
            ++pending;
        else if (it->toServer)
            ++toServer;
        else
            ++toBranch;
    }
    const std::optional<CliUserInterface::Box> summary =
        mUi.releaseNotices(ReplicationSummary(toServer, toBranch));

    if (!mOptions.yes) {
        mUi.note(u"no se envió nada; --yes confirma el envío"_s);
        return ExitCode::NotConfirmed;
    }
    if (summary) {
        mOut << TerminalLines(summary->text) << '\n';
        if (const QString notes = SendNotesText(local, mWs->notes); !notes.isEmpty())
            mOut << '\n' << notes;
        mOut.flush();
    }

    ExitCode code = firstFailure(mUi.boxes(), firstBox, summary);
    const int socketError = mWs->link.fSocket.LastError();
    if (code == ExitCode::Ok && socketError != 0) {
        // The run says nothing of a server it could not reach; a script must hear of it.
        mUi.note(u"no se pudo llegar al servidor de replicación %1:%2: %3"_s.arg(
            mWs->settings.fServidor, mWs->settings.fPuerto, WinsockErrorText(socketError)));
        code = ExitCode::ServerConnection;
    } else if (code == ExitCode::Ok && pending > 0) {
        code = ExitCode::ServerReply;
    }
    // The sends went; a script must still hear that the history could not keep them (its box
    // said why), or the next search will not mark them.
    if (toServer + toBranch > 0 && !historyKeptTheSends()) {
        mUi.note(u"los envíos de esta vez no quedaron en el historial de envíos %1"_s.arg(
            QDir::toNativeSeparators(mWs->sentHistoryPath)));
        if (code == ExitCode::Ok)
            code = ExitCode::OutputFile;
    }
    if (pending > 0)
        mUi.note(pending == 1 ? u"un documento marcado no se envió"_s
                              : u"%1 documentos marcados no se enviaron"_s.arg(pending));
    return code;
}
