/*
 * Carries one client's connection from handshake to close. The handshake matches the client's
 * secret against the configured branches, and the branch it finds decides which database, id and
 * decimal separator the commands use. run() then reads one command word at a time and hands its
 * parameter block to sendDocuments() or requestDocument(); faults travel up to run() as
 * exceptions, which logs them and closes the channel. Documents flow from the branch query through
 * TableStreamWriter, the ANSI conversion and compression into blocks, and each block but the last
 * waits for the client's acknowledgement.
 */
#include "PeerConversation.h"

#include "PeerDatabases.h"
#include "TableStreamWriter.h"
#include "link/Codecs.h"
#include "link/HandshakeTexts.h"
#include "platform/AnsiCodePage.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QString kRefusal = QStringLiteral("Acceso denegado");
// Eighteen digits stay below the limit of qint64, so an id that passes the length check converts
// without overflow.
constexpr qint64 kMaxDocumentIdDigits = 18;

// Sends "PING" at a fixed interval while the branch query runs, so that the client's wait
// for the first block never reaches its time-out. Stopped before the first block goes out.
class Pinger {
public:
    Pinger(PeerChannel& channel, int intervalMs) : mChannel(channel), mIntervalMs(intervalMs) {
        // With an interval of zero or less no thread starts, and stop() finds nothing to join.
        if (intervalMs > 0)
            mThread = std::thread([this] { loop(); });
    }
    ~Pinger() { stop(); }

    void stop() {
        {
            // The flag changes under the mutex that guards the waiting thread's check, so the
            // notification cannot fall between that check and the wait and get lost.
            const std::lock_guard lock(mMutex);
            mStopped = true;
        }
        mWake.notify_all();
        // After the first join the thread is no longer joinable, so the destructor may call stop()
        // again. Once stop() returns, no PING can land between the bytes of a block.
        if (mThread.joinable())
            mThread.join();
    }

private:
    void loop() {
        std::unique_lock lock(mMutex);
        // wait_for gives false when the interval passes without a stop, so the first PING goes out
        // one full interval after the start. Setting mStopped ends the wait at once. The mutex
        // stays locked during a send, so stop() waits for a PING under way.
        while (!mWake.wait_for(lock, std::chrono::milliseconds(mIntervalMs),
                               [this] { return mStopped; })) {
            try {
                mChannel.send(QByteArrayLiteral("PING\r\n"));
            } catch (const ClientDropped&) {
                // The conversation thread finds the broken connection at its next read or send.
                return;
            }
        }
    }

    PeerChannel& mChannel;
    int mIntervalMs;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopped = false;
    std::thread mThread;
};

} // namespace

// At most seven digits are captured, so the conversion cannot overflow, and the fraction may
// follow a point or a comma. "45292.75" captures 45292 and gives 1 January 2024.
QDate DateFromDaySerial(const QString& text) {
    static const QRegularExpression serial(QStringLiteral(R"(^(\d{1,7})([.,]\d{0,17})?$)"));
    const QRegularExpressionMatch m = serial.match(text);
    const QDate date =
        m.hasMatch() ? QDate(1899, 12, 30).addDays(m.captured(1).toLongLong()) : QDate();
    // Seven digits reach past the year 9999: 2958465 is its last day, and 2958466 is refused.
    if (!date.isValid() || date.year() > 9999)
        throw ClientDropped(
            QStringLiteral("%1 is not a day number").arg(QuoteForLog(ToAnsi(text))));
    return date;
}

// "1,22,333" passes, while "1,,2" and "1," fail because each comma needs a number on both sides.
bool IsBranchList(const QString& text) {
    static const QRegularExpression list(QStringLiteral(R"(^(\d{1,18}(,\d{1,18})*)?$)"));
    return list.match(text).hasMatch();
}

bool SameSecret(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    unsigned char diff = x.size() == y.size() ? 0 : 1;
    // Differences pile up in diff, and the loop runs over the whole of a whatever it finds. Past
    // the end of b each byte is paired with its own complement, which sets all eight bits.
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ (i < y.size() ? y[i] : ~x[i]));
    return diff == 0;
}

PeerConversation::PeerConversation(const PeerConfig& config, RequestLog& requests, PeerLogSink log,
                                   SocketHandle socket)
    : mConfig(config), mRequests(requests), mLog(std::move(log)),
      mChannel(socket, config.idleTimeoutMs, config.maxLineBytes, config.maxBlockBytes) {}

PeerConversation::~PeerConversation() = default;

void PeerConversation::run() {
    try {
        // A refusal has already been answered and logged, so only the close remains.
        if (!handshake()) {
            mChannel.close();
            return;
        }
        for (;;) {
            const QByteArray word = mChannel.readLine(QStringLiteral("a command"));
            if (word == "FIN")
                break;
            if (word == "ZELMA")
                sendDocuments(mChannel.readParameterBlock(QStringLiteral("ZELMA")));
            else if (word == "INV-ID")
                requestDocument(mChannel.readParameterBlock(QStringLiteral("INV-ID")));
            else
                throw ClientDropped(QStringLiteral("unknown command %1").arg(QuoteForLog(word)));
        }
    } catch (const ClientDropped& e) {
        log(QStringLiteral("dropped: %1").arg(e.message()));
    } catch (const ZelmaError& e) {
        log(QStringLiteral("failed: %1").arg(e.message()));
    } catch (const std::exception& e) {
        log(QStringLiteral("failed: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    // Reached after FIN as well as after a fault caught above.
    mChannel.close();
}

// The second line of the parameter block holds the token. A wrong command word throws without a
// reply, whereas a bad token is answered with the refusal and returns false. On true mBranch is
// set, which the command handlers dereference without a check.
bool PeerConversation::handshake() {
    const QByteArray word = mChannel.readLine(QStringLiteral("the handshake"));
    if (FromAnsi(word) != HandshakeCommandWord())
        throw ClientDropped(
            QStringLiteral("expected the handshake, got %1").arg(QuoteForLog(word)));
    const QStringList lines = mChannel.readParameterBlock(QStringLiteral("the handshake"));
    const std::optional<QString> secret =
        lines.size() >= 2 ? HandshakeTokenSecret(lines[1]) : std::nullopt;
    QString reason;
    if (lines.size() < 2)
        reason = QStringLiteral("a handshake of %1 lines").arg(lines.size());
    else if (!secret)
        reason = QStringLiteral("a token without the expected prefix");
    // The loop goes on after a match, so of two branches with the same secret the later one is
    // taken.
    for (const BranchSettings& b : mConfig.branches)
        if (secret && SameSecret(b.secret, *secret))
            mBranch = &b;
    if (secret && !mBranch)
        reason = QStringLiteral("a token whose secret belongs to no branch");
    if (!mBranch) {
        // The client gets the same text for each kind of refusal; the reason goes only to the log.
        mChannel.send(ReplyBytes(kRefusal));
        log(QStringLiteral("refused: %1").arg(reason));
        return false;
    }
    mChannel.send(ReplyBytes(HandshakeExpectedAnswer()));
    log(QStringLiteral("branch %1 admitted").arg(mBranch->id));
    return true;
}

// Opens the database at the first command that needs it and keeps it for the rest of the
// conversation. Valid only after handshake() has returned true, since the path comes from mBranch.
BranchCopy& PeerConversation::branchCopy() {
    if (!mCopy)
        mCopy = std::make_unique<BranchCopy>(mBranch->databasePath, mConfig.databaseLogin);
    return *mCopy;
}

// All five lines are checked before the query starts, so a malformed request drops the client
// without a block being sent.
void PeerConversation::sendDocuments(const QStringList& lines) {
    if (lines.size() != 5)
        throw ClientDropped(QStringLiteral("ZELMA with %1 lines instead of 5").arg(lines.size()));
    if (lines[0] != mBranch->id)
        throw ClientDropped(QStringLiteral("branch %1 asked for the documents of branch %2")
                                .arg(mBranch->id, QuoteForLog(ToAnsi(lines[0]))));
    if (!IsBranchList(DecodeText(lines[1])))
        throw ClientDropped(QStringLiteral("ZELMA with a malformed branch list"));
    const QDate from = DateFromDaySerial(lines[2]);
    const QDate to = DateFromDaySerial(lines[3]);
    if (lines[4] != u"Quorel")
        throw ClientDropped(QStringLiteral("ZELMA without its closing line"));

    TableStreamWriter writer(DocumentColumns(), mConfig.blockSize);
    // The client must acknowledge the packed size, not the text length or the row count: a block
    // packed to 812 bytes needs the answer 812. The last block expects none.
    const auto sendBlock = [&](bool last) {
        const QByteArray packed =
            DeflateBytes(ToAnsi(writer.takeBlock()), CompressionLevel::Default);
        mChannel.send(TableBlockBytes(packed, last));
        if (last)
            return;
        const qint32 ack = mChannel.readAcknowledgement();
        if (ack != packed.size())
            throw ClientDropped(QStringLiteral("acknowledged %1 bytes for a block of %2")
                                    .arg(ack)
                                    .arg(packed.size()));
    };
    BranchCopy& copy = branchCopy();
    // If the query throws, the destructor still stops and joins the thread.
    Pinger pinger(mChannel, mConfig.pingIntervalMs);
    copy.documents(
        from, to, mBranch->decimalSeparator, [&] { pinger.stop(); },
        [&](const std::vector<WireValue>& row) {
            // A full block is sent only when another row arrives, so that a row is always left for
            // the closing block. With 2 rows per block, 4 rows give one block here and one below;
            // 5 rows give two here and the fifth below.
            if (writer.blockFull())
                sendBlock(false);
            writer.addRow(row);
        });
    pinger.stop();
    // With no row at all the marker goes out alone, without column definitions.
    if (writer.anyRow())
        sendBlock(true);
    else
        mChannel.send(QByteArrayLiteral("<FF>\r\n"));
}

// A malformed id is answered and ends the conversation; an unknown one is answered and the next
// command may follow.
void PeerConversation::requestDocument(const QStringList& lines) {
    if (lines.size() != 1)
        throw ClientDropped(QStringLiteral("INV-ID with %1 lines instead of 1").arg(lines.size()));
    const QString& id = lines[0];
    bool digits = !id.isEmpty() && id.size() <= kMaxDocumentIdDigits;
    for (const QChar c : id)
        digits = digits && c >= u'0' && c <= u'9';
    if (!digits) {
        mChannel.send(QByteArrayLiteral("documento no valido\r\n"));
        throw ClientDropped(
            QStringLiteral("INV-ID with the id %1").arg(QuoteForLog(ToAnsi(id.left(40)))));
    }
    const qint64 documentId = id.toLongLong();
    // Document ids are 32-bit in the company database; a larger one cannot be there.
    if (documentId > std::numeric_limits<qint32>::max() ||
        !branchCopy().documentExists(documentId)) {
        mChannel.send(ToAnsi(QStringLiteral("no existe el documento %1\r\n").arg(documentId)));
        log(QStringLiteral("INV-ID %1 refused: no such document in branch %2")
                .arg(documentId)
                .arg(mBranch->id));
        return;
    }
    // The row is committed before "ok" is sent. If recording throws, the client gets no "ok" and
    // the conversation ends in run().
    mRequests.record(documentId, mBranch->id);
    mChannel.send(QByteArrayLiteral("ok\r\n"));
}
