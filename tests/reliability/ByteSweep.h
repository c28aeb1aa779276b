#pragma once

// The machinery of the byte sweeps: a world with a recorded search and replication run, the
// faults placed at byte offsets through the relay, and the tally of invariants broken. CTest
// runs a spread sample; scripts/fault-sweep.sh runs every offset (ZELMA_FAULT_SWEEP=full),
// split into shards run side by side (ZELMA_FAULT_SWEEP_SHARD=i/n).
#include "ConversationMap.h"
#include "FaultWorld.h"
#include "link/HandshakeTexts.h"
#include "link/WinsockErrorText.h"
#include "recon/Search.h"
#include "replicate/Replication.h"
#include "support/ReplicationRecords.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <iostream>
#include <set>

struct SweepSettings {
    bool full = false;
    int shard = 0;
    int shards = 1;
    // The read time-out of the runs that stall: every wait a silence costs, but long enough
    // that a machine busy with the rest of the suite does not time out first.
    int stallTimeoutMs = 1000;

    static SweepSettings fromEnvironment() {
        SweepSettings s;
        s.full = qEnvironmentVariable("ZELMA_FAULT_SWEEP") == u"full";
        const QStringList shard = qEnvironmentVariable("ZELMA_FAULT_SWEEP_SHARD").split(u'/');
        if (shard.size() == 2 && shard[1].toInt() > 0) {
            s.shards = shard[1].toInt();
            s.shard = shard[0].toInt() % s.shards;
        }
        if (const int ms = qEnvironmentVariableIntValue("ZELMA_FAULT_SWEEP_TIMEOUT_MS"); ms > 0)
            s.stallTimeoutMs = ms;
        return s;
    }
    // This shard's share of the offsets.
    std::vector<qsizetype> mine(const std::vector<qsizetype>& offsets) const {
        std::vector<qsizetype> out;
        for (std::size_t i = 0; i < offsets.size(); ++i)
            if (int(i % std::size_t(shards)) == shard)
                out.push_back(offsets[i]);
        return out;
    }
};

// How the connection breaks at the offset: closed in order, reset, or fallen silent.
enum class Mode { Close, Reset, Stall };

inline const char* ModeName(Mode mode) {
    switch (mode) {
    case Mode::Close:
        return "close";
    case Mode::Reset:
        return "reset";
    case Mode::Stall:
        return "stall";
    }
    return "?";
}

struct Fault {
    FaultProxy::Watch watch;
    qsizetype offset;
    Mode mode;

    FaultProxy::Plan plan() const {
        const FaultProxy::Then then[] = {FaultProxy::Then::Cut, FaultProxy::Then::Reset,
                                         FaultProxy::Then::Play};
        FaultProxy::Plan plan = FaultProxy::atOffset(watch, offset, then[int(mode)]);
        plan.play = FaultProxy::Silence;
        return plan;
    }
};

inline std::string Describe(const Fault& f, const ConversationMap& map) {
    return QStringLiteral("%1 %2 at byte %3 (%4)")
        .arg(QString::fromLatin1(ModeName(f.mode)), f.watch == FaultProxy::Watch::ToolBytes
                                                        ? QStringLiteral("tool->peer")
                                                        : QStringLiteral("peer->tool"))
        .arg(f.offset)
        .arg(map.pieceAt(f.offset))
        .toStdString();
}

// Counts offsets and broken invariants; every break is also a test failure with its fault.
class Tally {
public:
    explicit Tally(std::string name) : mName(std::move(name)) {}
    ~Tally() {
        std::cout << "sweep " << mName << ": offsets tried " << mOffsets << ", runs " << mRuns
                  << " (made again after a time-out before the fault: " << mAgain
                  << ", offsets never reached: " << mUnreached << "), invariants broken " << mBroken
                  << std::endl;
    }
    void tried(std::size_t offsets) { mOffsets += offsets; }
    void ran() { ++mRuns; }
    void ranAgain() { ++mAgain; }
    void unreached() { ++mUnreached; }
    // Checks one invariant of one run.
    void expect(bool holds, const std::string& fault, const std::string& invariant,
                const std::string& detail = {}) {
        if (holds)
            return;
        ++mBroken;
        ADD_FAILURE() << fault << ": " << invariant << (detail.empty() ? "" : " -- ") << detail;
    }
    int broken() const { return mBroken; }

private:
    std::string mName;
    std::size_t mOffsets = 0;
    int mRuns = 0;
    int mAgain = 0;
    int mUnreached = 0;
    int mBroken = 0;
};

// What a run showed and how long it took.
struct Outcome {
    QList<ScriptedUserInterface::Box> boxes;
    qint64 ms = 0;
    bool triggered = false;
    QByteArray tool; // what the tool sent on the run's connection
    QByteArray peer; // what reached the tool
};

inline bool IsLostBox(const ScriptedUserInterface::Box& b) {
    static const QRegularExpression lost(QStringLiteral("^Desconectado: \\[(10054|10060)\\]: "));
    const QRegularExpressionMatch m = lost.match(b.text);
    return b.caption == u"Error de conexión" && m.hasMatch() &&
           b.text == m.captured(0) + WinsockErrorText(m.captured(1).toInt()) &&
           b.flags == (MessageFlags::IconWarning | MessageFlags::SystemModal);
}
inline bool IsReceiveBox(const ScriptedUserInterface::Box& b) {
    return b.caption == u"Error al recibir los datos" &&
           b.flags == (MessageFlags::IconError | MessageFlags::SystemModal);
}
// The handshake's refusal of a reply that did not come in the reply's shape.
inline bool IsRefusalBox(const ScriptedUserInterface::Box& b) {
    return b.caption == u"Aviso del sistema" && b.text == u"Error";
}
// A run that timed out before its fault was reached: the peer was slower than the time-out.
inline bool TimedOutBeforeTheFault(const Outcome& o) {
    return !o.triggered && std::any_of(o.boxes.begin(), o.boxes.end(), [](const auto& b) {
        return IsLostBox(b) && b.text.startsWith(u"Desconectado: [10060]");
    });
}
inline bool IsFailureBox(const ScriptedUserInterface::Box& b) {
    return IsLostBox(b) || IsReceiveBox(b) || IsRefusalBox(b);
}

inline std::string BoxList(const QList<ScriptedUserInterface::Box>& boxes) {
    QStringList out;
    for (const auto& b : boxes)
        out << QStringLiteral("[%1] %2").arg(b.caption, QString(b.text).replace(u'\r', u'|'));
    return out.join(QStringLiteral(" / ")).toStdString();
}

// Branch and server documents of May with every kind of difference, four of them the
// server's only (requested with "INV-ID") and three the branch's only (queued), streamed four
// to a block; and server documents of April that only an earlier search may bring.
class SweepWorld : public FaultWorld {
public:
    static constexpr int kBlockSize = 4;
    static constexpr int kServerOnly = 4;
    static constexpr int kBranchOnly = 3;
    inline static const QDate kMayFrom{2024, 5, 1};
    inline static const QDate kMayTo{2024, 5, 31};
    inline static const QDate kAprilFrom{2024, 4, 1};
    inline static const QDate kAprilTo{2024, 4, 30};

    SweepWorld() {
        for (int i = 1; i <= 18; ++i) {
            const QString folio = QStringLiteral("M%1").arg(i, 2, 10, QChar(u'0'));
            const QString conceptName =
                i % 3 ? QStringLiteral("Entrada") : QStringLiteral("Salida");
            if (i % 5 == 2) { // the server's only
                server->addDocument(Doc(conceptName, folio, {1000 * i}));
                continue;
            }
            branch->addDocument(Doc(conceptName, folio, {1000 * i}));
            if (i % 6 == 1) // the branch's only
                continue;
            // Some differ in amount, some in lines.
            QList<qint64> lines{1000 * i};
            if (i % 4 == 0)
                lines = {1000 * i + 7};
            if (i % 7 == 0)
                lines = {1000 * i, 5};
            server->addDocument(Doc(conceptName, folio, lines));
        }
        for (int i = 1; i <= 5; ++i)
            aprilIds.insert(
                server->addDocument(Doc(QStringLiteral("Entrada"), QStringLiteral("A%1").arg(i),
                                        {500}, QStringLiteral("N"), QDate(2024, 4, 10))));
        start(kBlockSize);
    }

    // A search with the normal time-out that must succeed; false (with a failure) otherwise.
    // A loaded machine may keep a healthy peer past the time-out: it is tried again twice.
    bool cleanSearch(QDate from, QDate to) {
        ws().link().readTimeoutMs = kReadTimeoutMs;
        QList<ScriptedUserInterface::Box> boxes;
        for (int attempt = 0; attempt < 3; ++attempt) {
            search(from, to);
            boxes = takeBoxes();
            if (proxy->waitIdle() && boxes.size() == 1 && boxes[0].text.startsWith(u"Hay "))
                return true;
        }
        ADD_FAILURE() << "a search without a fault failed: " << BoxList(boxes);
        return false;
    }

    // Runs a command with the fault armed on its connection.
    template <typename Command>
    Outcome faulted(const Fault& fault, int timeoutMs, Command command) {
        ws().link().readTimeoutMs = timeoutMs;
        const qsizetype connection = proxy->toolBytes().size();
        const int triggers = proxy->triggers();
        proxy->addPlan(fault.plan());
        QElapsedTimer timer;
        timer.start();
        command();
        Outcome o;
        o.ms = timer.elapsed();
        EXPECT_TRUE(proxy->waitIdle());
        o.boxes = takeBoxes();
        o.triggered = proxy->triggers() > triggers;
        const QList<QByteArray> tool = proxy->toolBytes();
        const QList<QByteArray> peer = proxy->peerBytes();
        if (tool.size() > connection) {
            o.tool = tool[connection];
            o.peer = peer[connection];
        }
        ws().link().readTimeoutMs = kReadTimeoutMs;
        return o;
    }

    // The server ids of the server's table in the order received; nothing when it is closed.
    std::optional<QList<int>> serverRowsReceived() {
        MemTable& srv = ws().serverTable();
        if (!srv.isOpen())
            return std::nullopt;
        QList<int> ids;
        for (int row = 0; row < srv.rowCountAll(); ++row)
            ids << srv.intAt(row, field(Srv::id));
        return ids;
    }

    std::set<int> aprilIds;
};

// Whether the fault took away a byte the tool needed. A fault at the tool's byte k strikes as
// soon as k bytes have passed, so the peer's answer to them is lost too: only a fault inside
// the closing "FIN" costs the tool nothing. Every byte the peer sends is needed.
inline bool NeededByteLost(const Fault& f, const Outcome& o) {
    if (!o.triggered)
        return false;
    if (f.watch == FaultProxy::Watch::PeerBytes)
        return true;
    const QByteArray fin("FIN\r\n");
    const qsizetype finStart = o.tool.endsWith(fin) ? o.tool.size() - fin.size() : o.tool.size();
    return f.offset <= finStart;
}

// The most a run may wait: nothing where the connection is closed or reset, at most two read
// time-outs where it falls silent (a block and the continuation line after it), plus time to work.
inline qint64 WaitBound(const Fault& f, int stallTimeoutMs) {
    constexpr qint64 kWork = 3000;
    return f.mode == Mode::Stall ? 2 * stallTimeoutMs + kWork : FaultWorld::kReadTimeoutMs;
}
