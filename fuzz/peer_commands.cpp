// The server peer's side of a conversation: the command lines, the parameter blocks, the
// handshake token, the branch list, the day numbers and the block acknowledgements, read
// from a client as the peer reads them. Every fault ends in ClientDropped, within bounds.
#include "FuzzSupport.h"
#include "PeerChannel.h"
#include "PeerConversation.h"
#include "link/Codecs.h"
#include "link/HandshakeTexts.h"

namespace {

constexpr int kMaxLine = 4096;
constexpr int kMaxBlock = 64 * 1024;

void converse(PeerChannel& channel) {
    (void)channel.readLine(QStringLiteral("the handshake"));
    const QStringList handshake = channel.readParameterBlock(QStringLiteral("the handshake"));
    if (handshake.size() >= 2)
        (void)HandshakeTokenSecret(handshake[1]);
    for (int i = 0; i < 64; ++i) {
        const QByteArray word = channel.readLine(QStringLiteral("a command"));
        FUZZ_CHECK(word.size() <= kMaxLine);
        if (word == "FIN")
            return;
        if (word == "ZELMA") {
            const QStringList lines = channel.readParameterBlock(QStringLiteral("ZELMA"));
            if (lines.size() != 5)
                continue;
            (void)IsBranchList(DecodeText(lines[1]));
            const QDate from = DateFromDaySerial(lines[2]);
            const QDate to = DateFromDaySerial(lines[3]);
            FUZZ_CHECK(from.isValid() && to.isValid());
        } else if (word == "INV-ID") {
            (void)channel.readParameterBlock(QStringLiteral("INV-ID"));
        } else if (word == "CC") {
            // What follows a table block that is not the last.
            (void)channel.readAcknowledgement();
        } else {
            throw ClientDropped(QStringLiteral("unknown command"));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PinFuzzLocale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FedSocketPair pair(FuzzBytes(data, size));
    PeerChannel channel(pair.takeReader(), 1000, kMaxLine, kMaxBlock);
    try {
        converse(channel);
    } catch (const ClientDropped& e) {
        FUZZ_CHECK(!e.message().isEmpty());
    }
    channel.close();
    return 0;
}
