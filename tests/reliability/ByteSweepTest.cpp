// A search's and a replication run's whole conversation with the peer, recorded, then broken
// at byte offsets of each direction (the connection closed or reset there, or fallen silent
// there past the read time-out), with the invariants checked after every run: the user hears
// of the fault in the system's own words, nothing waits past the time-outs, the server's table
// holds whole blocks of this search's reply or nothing of it, no row of an earlier search is
// used, every queued document is whole and was ticked, no document the server did not answer
// "ok" for counts as sent, and zelma-cli's exit status says which failure it was.
#include "ByteSweep.h"
#include "support/ChildProgram.h"

#include <unistd.h>

namespace {

const QByteArray kFin("FIN\r\n");

struct SearchRecording {
    ConversationMap tool{{}};
    ConversationMap peer{{}};
    QList<int> rows;                // server ids in the order received
    std::vector<qsizetype> wholeAt; // rows held once each table block is in (0 first)
    int branchCount = 0;
};

struct ReplicationRecording {
    ConversationMap tool{{}};
    ConversationMap peer{{}};
    QList<int> ticked; // the branch documents the proposal ticks for the server
};

void ParseHandshake(ConversationMap& tool, ConversationMap& peer) {
    tool.command(QStringLiteral("handshake"));
    peer.line(QStringLiteral("MSG"));
    peer.countedBlock(QStringLiteral("handshake reply"));
}

SearchRecording RecordSearch(SweepWorld& w) {
    SearchRecording r;
    EXPECT_TRUE(w.cleanSearch(SweepWorld::kMayFrom, SweepWorld::kMayTo));
    r.tool = ConversationMap(w.proxy->lastToolBytes());
    r.peer = ConversationMap(w.proxy->peerBytes().last());
    ParseHandshake(r.tool, r.peer);
    r.tool.command(QStringLiteral("ZELMA"));
    while (!r.tool.atEnd() && !r.tool.startsWith(kFin))
        r.tool.raw(QStringLiteral("acknowledgement"), 4);
    r.tool.line(QStringLiteral("FIN"));
    int blocks = 0;
    QByteArray word;
    do {
        ++blocks;
        r.peer.countedBlock(QStringLiteral("table block %1").arg(blocks));
        word = r.peer.line(QStringLiteral("continuation %1").arg(blocks));
    } while (word == "CC");
    EXPECT_TRUE(r.tool.complete() && r.peer.complete()) << "the recording did not parse";
    r.rows = w.serverRowsReceived().value_or(QList<int>());
    for (int b = 0; b <= blocks; ++b)
        r.wholeAt.push_back(std::min<qsizetype>(r.rows.size(), b * SweepWorld::kBlockSize));
    EXPECT_EQ(r.wholeAt.back(), r.rows.size()) << "blocks of " << SweepWorld::kBlockSize;
    EXPECT_GE(blocks, 4);
    r.branchCount = w.ws().comparison().rowCountAll() - SweepWorld::kServerOnly;
    return r;
}

const ConversationMap& MapOf(const Fault& f, const ConversationMap& tool,
                             const ConversationMap& peer) {
    return f.watch == FaultProxy::Watch::ToolBytes ? tool : peer;
}

// Messages, waits and the closed conversation: the same for both commands. summaryStart tells
// the command's own closing box.
void CheckCommonInvariants(SweepWorld& w, const Fault& f, const Outcome& o,
                           const std::string& fault, const SweepSettings& s,
                           const QString& summaryStart, qsizetype from, Tally& t) {
    const QList<ScriptedUserInterface::Box> boxes = o.boxes.mid(from);
    bool words = true;
    bool failure = false;
    qsizetype summaries = 0;
    for (const auto& b : boxes) {
        const bool summary = b.caption == u"Aviso del sistema" && b.text.startsWith(summaryStart);
        words = words && (summary || IsFailureBox(b));
        failure = failure || IsFailureBox(b);
        summaries += summary ? 1 : 0;
    }
    t.expect(words, fault, "every message is one of the system's own", BoxList(o.boxes));
    t.expect(summaries == 0 || (summaries == 1 && boxes.last().text.startsWith(summaryStart)),
             fault, "the summary, when shown, comes last", BoxList(o.boxes));
    const bool lost = NeededByteLost(f, o);
    t.expect(failure == lost, fault,
             lost ? "a lost byte is reported, never a silent success"
                  : "nothing is reported when nothing needed was lost",
             BoxList(o.boxes));
    t.expect(o.ms <= WaitBound(f, s.stallTimeoutMs), fault, "no wait past the time-outs",
             std::to_string(o.ms) + " ms");
    t.expect(!w.ws().link().isOpen() && !w.ws().link().socket().isOpen(), fault,
             "the conversation is closed");
    t.expect(!w.ui.waitCursor && w.window->bBuscar->isEnabled(), fault,
             "the window is usable again");
    // A conversation the server admitted is always ended with "FIN" (which a reset
    // connection no longer carries).
    if (f.mode != Mode::Reset && summaries > 0 &&
        std::none_of(boxes.begin(), boxes.end(), IsRefusalBox))
        t.expect(o.tool.endsWith(kFin), fault, "the conversation ends with FIN");
}

void CheckSearch(SweepWorld& w, const Fault& f, const Outcome& o, const SearchRecording& r,
                 const SweepSettings& s, Tally& t) {
    const std::string fault = Describe(f, MapOf(f, r.tool, r.peer));
    CheckCommonInvariants(w, f, o, fault, s, QStringLiteral("Hay "), 0, t);
    const bool summary = !o.boxes.isEmpty() && o.boxes.last().text.startsWith(u"Hay ");
    if (!summary)
        return; // the request failed: the previous search's rows stay, unused

    const std::optional<QList<int>> rows = w.serverRowsReceived();
    bool whole = !rows;
    for (qsizetype held : r.wholeAt)
        whole = whole || *rows == r.rows.mid(0, held);
    t.expect(whole, fault,
             "the server's table holds whole blocks of this search's reply or nothing");
    if (!NeededByteLost(f, o))
        t.expect(rows && *rows == r.rows, fault, "a search that lost nothing has the whole reply");

    bool stale = false;
    for (int id : rows.value_or(QList<int>()))
        stale = stale || w.aprilIds.count(id) > 0;
    const MemTable& local = w.ws().comparison();
    for (int row = 0; row < local.rowCountAll(); ++row)
        stale = stale || w.aprilIds.count(local.intAt(row, field(Cmp::IDSrv))) > 0;
    t.expect(!stale, fault, "no row of a previous search is used");

    const QString expectedTail =
        QStringLiteral("\rTotal de docs en la sucursal: %1\rTotal de docs en el servidor: %2")
            .arg(r.branchCount)
            .arg(rows ? rows->size() : 0);
    t.expect(o.boxes.last().text.endsWith(expectedTail) &&
                 w.ws().counts().serverTotal == (rows ? rows->size() : 0),
             fault, "the summary counts what was received",
             QString(o.boxes.last().text).replace(u'\r', u'|').toStdString());
}

// Rows the run may handle, in the order it walks them.
struct Wanted {
    int rowId;
    bool toServer;
    int id;
};

std::vector<Wanted> WantedRows(MemTable& local) {
    std::vector<Wanted> wanted;
    for (local.first(); !local.eof(); local.next()) {
        const int row = local.currentRowId();
        if (local.asBool(field(Cmp::Sel)) && local.asInt(field(Cmp::id)) > 0)
            wanted.push_back({row, true, local.asInt(field(Cmp::id))});
        else if (local.asBool(field(Cmp::SelSrv)) && local.asInt(field(Cmp::IDSrv)) > 0)
            wanted.push_back({row, false, local.asInt(field(Cmp::IDSrv))});
    }
    return wanted;
}

void ClearQueue(SweepWorld& w) {
    CompanyFixture queue(w.branchPath(), FixtureMode::Open);
    queue.execute(QStringLiteral("delete from exp_sync_id"));
    queue.close();
}

// Clears the queue and searches May again, which ticks the proposal anew.
bool PrepareRun(SweepWorld& w, std::vector<Wanted>& wanted) {
    ClearQueue(w);
    if (!w.cleanSearch(SweepWorld::kMayFrom, SweepWorld::kMayTo))
        return false;
    wanted = WantedRows(w.ws().comparison());
    return true;
}

ReplicationRecording RecordReplication(SweepWorld& w) {
    ReplicationRecording r;
    std::vector<Wanted> wanted;
    EXPECT_TRUE(PrepareRun(w, wanted));
    for (const Wanted& row : wanted)
        if (row.toServer)
            r.ticked << row.id;
    w.replicate();
    const auto boxes = w.takeBoxes();
    EXPECT_TRUE(w.proxy->waitIdle());
    EXPECT_EQ(boxes.size(), 2) << BoxList(boxes);
    EXPECT_EQ(boxes.last().text,
              ReplicationSummary(SweepWorld::kBranchOnly, SweepWorld::kServerOnly));
    r.tool = ConversationMap(w.proxy->lastToolBytes());
    r.peer = ConversationMap(w.proxy->peerBytes().last());
    ParseHandshake(r.tool, r.peer);
    while (r.tool.startsWith("INV-ID\r\n"))
        r.tool.command(QStringLiteral("INV-ID"));
    r.tool.line(QStringLiteral("FIN"));
    while (!r.peer.atEnd())
        r.peer.line(QStringLiteral("answer"));
    EXPECT_TRUE(r.tool.complete() && r.peer.complete()) << "the recording did not parse";
    return r;
}

void CheckReplication(SweepWorld& w, const Fault& f, const Outcome& o,
                      const ReplicationRecording& r, const std::vector<Wanted>& wanted,
                      const SweepSettings& s, Tally& t) {
    const std::string fault = Describe(f, MapOf(f, r.tool, r.peer));
    t.expect(!o.boxes.isEmpty() && o.boxes.first().caption == u"Enviar inventarios", fault,
             "the run asks first", BoxList(o.boxes));
    CheckCommonInvariants(w, f, o, fault, s, QStringLiteral("Se enviarán: "), 1, t);
    t.expect(o.boxes.size() >= 2 && o.boxes.last().text.startsWith(u"Se enviarán: "), fault,
             "the summary is shown", BoxList(o.boxes));

    // Handled rows are a leading run of the wanted ones: the walk stops at its first failure.
    const MemTable& local = w.ws().comparison();
    QList<int> queuedIds;
    int asked = 0;
    bool prefix = true;
    bool stopped = false;
    for (const Wanted& row : wanted) {
        const bool cleared = !local.boolAt(row.rowId, field(row.toServer ? Cmp::Sel : Cmp::SelSrv));
        prefix = prefix && !(cleared && stopped);
        stopped = stopped || !cleared;
        if (cleared && row.toServer)
            queuedIds << row.id;
        if (cleared && !row.toServer)
            ++asked;
    }
    t.expect(prefix, fault, "the walk handles rows in order and stops at the first failure");
    std::sort(queuedIds.begin(), queuedIds.end());
    const QStringList queued = QueuedRows(w.branchPath());
    t.expect(queued == QueueRowsFor(queuedIds), fault,
             "every queue row is whole and belongs to a ticked row handled",
             queued.join(u' ').toStdString());
    const int oks = int(o.peer.count("ok\r\n"));
    t.expect(asked == oks, fault, "a document counts as sent only after the server's \"ok\"",
             std::to_string(asked) + " cleared, " + std::to_string(oks) + " answered");
    t.expect(o.boxes.last().text == ReplicationSummary(int(queuedIds.size()), asked), fault,
             "the summary counts what was done", BoxList(o.boxes));
    if (!NeededByteLost(f, o))
        t.expect(stopped == false, fault, "a run that lost nothing sends everything");
}

// Every offset in the full sweep; else closes at a spread of offsets, resets and silences
// where each piece starts (and in the middle of blocks).
std::vector<qsizetype> OffsetsFor(const ConversationMap& map, Mode mode, const SweepSettings& s) {
    if (s.full)
        return s.mine(map.everyOffset());
    return s.mine(mode == Mode::Close ? map.spreadSample(97) : map.pieceStarts());
}

int TimeoutFor(Mode mode, const SweepSettings& s) {
    // A closed or reset connection is noticed at once; only a silence needs the short one.
    return mode == Mode::Stall ? s.stallTimeoutMs : FaultWorld::kReadTimeoutMs;
}

// Runs one command at the offsets of each mode and direction; prepare readies the world
// before each run, check judges it.
template <typename Prepare, typename Command, typename Check>
void Sweep(const std::string& name, std::initializer_list<Mode> modes, const ConversationMap& tool,
           const ConversationMap& peer, Prepare prepare, Command command, Check check) {
    const SweepSettings s = SweepSettings::fromEnvironment();
    Tally t(name);
    std::string previous = "no earlier run";
    for (const Mode mode : modes) {
        for (const auto watch : {FaultProxy::Watch::ToolBytes, FaultProxy::Watch::PeerBytes}) {
            const std::vector<qsizetype> offsets =
                OffsetsFor(watch == FaultProxy::Watch::ToolBytes ? tool : peer, mode, s);
            t.tried(offsets.size());
            for (const qsizetype offset : offsets) {
                const Fault f{watch, offset, mode};
                // A loaded machine may keep the peer past the time-out before the fault is
                // reached; such a run tells nothing and is made again, twice at most.
                for (int attempt = 1;; ++attempt) {
                    if (!prepare()) {
                        ADD_FAILURE() << "the world did not recover from " << previous;
                        return;
                    }
                    previous = Describe(f, watch == FaultProxy::Watch::ToolBytes ? tool : peer);
                    const Outcome o = command(f, TimeoutFor(mode, s));
                    if (TimedOutBeforeTheFault(o)) {
                        t.ranAgain();
                        if (attempt < 3)
                            continue;
                        t.unreached(); // never reached the fault: nothing to judge
                        break;
                    }
                    check(f, o, s, t);
                    t.ran();
                    break;
                }
            }
        }
    }
}

void SweepSearch(const std::string& name, std::initializer_list<Mode> modes) {
    SweepWorld w;
    const SearchRecording r = RecordSearch(w);
    ASSERT_FALSE(r.rows.isEmpty());
    Sweep(
        name, modes, r.tool, r.peer,
        // The server's table first holds an earlier search's rows of another range.
        [&] { return w.cleanSearch(SweepWorld::kAprilFrom, SweepWorld::kAprilTo); },
        [&](const Fault& f, int timeoutMs) {
            return w.faulted(f, timeoutMs,
                             [&] { w.search(SweepWorld::kMayFrom, SweepWorld::kMayTo); });
        },
        [&](const Fault& f, const Outcome& o, const SweepSettings& s, Tally& t) {
            CheckSearch(w, f, o, r, s, t);
        });
}

void SweepReplication(const std::string& name, std::initializer_list<Mode> modes) {
    SweepWorld w;
    const ReplicationRecording r = RecordReplication(w);
    std::vector<Wanted> wanted;
    Sweep(
        name, modes, r.tool, r.peer, [&] { return PrepareRun(w, wanted); },
        [&](const Fault& f, int timeoutMs) {
            return w.faulted(f, timeoutMs, [&] { w.replicate(); });
        },
        [&](const Fault& f, const Outcome& o, const SweepSettings& s, Tally& t) {
            CheckReplication(w, f, o, r, wanted, s, t);
        });
}

} // namespace

TEST(EveryByte, OfASearchBroken) {
    SweepSearch("search, broken", {Mode::Close, Mode::Reset});
}

TEST(EveryByte, OfASearchFallenSilent) {
    SweepSearch("search, silent", {Mode::Stall});
}

TEST(EveryByte, OfAReplicationRunBroken) {
    SweepReplication("replication, broken", {Mode::Close, Mode::Reset});
}

TEST(EveryByte, OfAReplicationRunFallenSilent) {
    SweepReplication("replication, silent", {Mode::Stall});
}

namespace {

// The exit status zelma-cli owes a fault on one of its two connections: the search's (0) or
// the send's (1). What the run itself sent tells where the handshake and the closing "FIN"
// fell, whatever the time stamp's packed length was this time.
int ExitCodeOwed(int connection, const Fault& f, const QByteArray& tool, qsizetype replyEnd,
                 bool triggered) {
    const qsizetype finStart = tool.endsWith(kFin) ? tool.size() - kFin.size() : tool.size();
    if (!triggered || (f.watch == FaultProxy::Watch::ToolBytes && f.offset > finStart))
        return 0;
    if (connection == 0)
        return 4; // the search hears of the broken connection itself
    // The send's handshake does not watch the socket: it sees an answer it cannot use.
    ConversationMap map(tool);
    map.command(QStringLiteral("handshake"));
    const bool inHandshake =
        f.watch == FaultProxy::Watch::ToolBytes ? f.offset <= map.at() : f.offset < replyEnd;
    return inHandshake ? 5 : 4;
}

// A fault in the middle of pieces of a map: the first, middle and last piece, or every piece.
std::vector<qsizetype> PieceMiddles(const ConversationMap& map, bool every) {
    std::vector<qsizetype> offsets;
    const auto& pieces = map.pieces();
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (every || i == 0 || i == pieces.size() / 2 || i + 1 == pieces.size())
            offsets.push_back((pieces[i].begin + pieces[i].end) / 2);
    return offsets;
}

} // namespace

// zelma-cli run as the scripts run it, "send --yes", with its search's or its send's
// connection broken in the middle of a piece: the exit status says which failure it was (4
// the connection broke, 5 the handshake got no usable answer, 0 nothing needed was lost),
// the line before it says so in the system's words, and what it reports sent was sent.
TEST(EveryByte, ZelmaCliSaysWhichFailure) {
    const SweepSettings s = SweepSettings::fromEnvironment();
    SweepWorld w;
    const SearchRecording search = RecordSearch(w);
    const ReplicationRecording send = RecordReplication(w);
    // "MSG", the reply's length line, then the reply itself.
    const qsizetype replyEnd = send.peer.pieces()[2].end;
    // zelma-cli opens the branch database itself, beside the ini file the window read.
    w.window.reset();
    const QString program = w.folder.filePath(QStringLiteral("zelma-cli"));
    if (::link(ZELMA_BINARY_DIR "/bin/zelma-cli", program.toLocal8Bit().constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZELMA_BINARY_DIR "/bin/zelma-cli"), program));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const QStringList arguments{QStringLiteral("send"),   QStringLiteral("--yes"),
                                QStringLiteral("--from"), QStringLiteral("2024-05-01"),
                                QStringLiteral("--to"),   QStringLiteral("2024-05-31")};

    Tally t("zelma-cli exit codes");
    const std::pair<int, const ConversationMap*> maps[] = {
        {0, &search.tool}, {0, &search.peer}, {1, &send.tool}, {1, &send.peer}};
    for (const auto& [connection, map] : maps) {
        const auto watch = map == &search.tool || map == &send.tool ? FaultProxy::Watch::ToolBytes
                                                                    : FaultProxy::Watch::PeerBytes;
        const std::vector<qsizetype> offsets = s.mine(PieceMiddles(*map, s.full));
        t.tried(offsets.size());
        for (const qsizetype offset : offsets) {
            ClearQueue(w);
            const Fault f{watch, offset, offset % 2 ? Mode::Reset : Mode::Close};
            const std::string fault =
                "zelma-cli, " + std::string(connection ? "send: " : "search: ") + Describe(f, *map);
            const qsizetype first = w.proxy->toolBytes().size();
            const int triggers = w.proxy->triggers();
            if (connection == 1) // the search's connection goes through untouched
                w.proxy->addPlan(
                    FaultProxy::atOffset(watch, qsizetype(1) << 40, FaultProxy::Then::Forward));
            w.proxy->addPlan(f.plan());
            const ProgramRun run = RunProgram(program, arguments, environment);
            t.ran();
            EXPECT_TRUE(w.proxy->waitIdle());
            const QList<QByteArray> tool = w.proxy->toolBytes();
            const QList<QByteArray> peer = w.proxy->peerBytes();
            const bool reached = tool.size() > first + connection;
            const int owed = reached ? ExitCodeOwed(connection, f, tool[first + connection],
                                                    replyEnd, w.proxy->triggers() > triggers)
                                     : -2;
            t.expect(run.exitCode == owed, fault, "the exit status says which failure it was",
                     std::to_string(run.exitCode) + " instead of " + std::to_string(owed) + ": " +
                         run.err.toStdString());
            const char* said =
                owed == 4 ? "[Error de conexión] Desconectado: [" : "[Aviso del sistema] Error\n";
            if (owed == 4 || owed == 5)
                t.expect(run.err.contains(QString::fromUtf8(said)), fault,
                         "the failure is told in the system's words", run.err.toStdString());

            // What the send reports sent was sent, and nothing else is queued.
            const QStringList queued = QueuedRows(w.branchPath());
            // The send's connection, when the search let it come.
            const int asked = tool.size() > first + 1 ? int(peer[first + 1].count("ok\r\n")) : 0;
            const QString summary =
                ReplicationSummary(int(queued.size()), asked).replace(u'\r', u'\n') + u'\n';
            // The summary comes first; the lists of rows sent and not sent follow it.
            t.expect(connection == 0 && owed != 0 ? run.out.isEmpty() && queued.isEmpty()
                                                  : run.out.startsWith(summary),
                     fault, "the counts printed are what was queued and answered \"ok\"",
                     run.out.toStdString() + " / " + queued.join(u' ').toStdString());
            bool ticked = true;
            for (const QString& row : queued)
                ticked = ticked && send.ticked.contains(row.section(u':', 1, 1).toInt());
            t.expect(ticked, fault, "every queue row belongs to a document ticked for the server");
        }
    }
}
