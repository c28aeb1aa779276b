// Text replies from the server, read off a socket: ReadReply and ReadBlock report bad input
// in a box and go on; they never throw, and a block with a CR drops the connection.
#include "FedConversation.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PinFuzzLocale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FedConversation fed(data, size);
    ServerConversation& link = fed.link;
    const RecordingUserInterface& ui = fed.ui;
    // Replies one after another, as a conversation reads them, until the stream is used up.
    for (int i = 0; i < 64 && link.socket().isOpen() && link.socket().LastError() == 0; ++i) {
        const QString first = link.ReadReply();
        FUZZ_CHECK(first == u"Error" ||
                   (!link.replyLines().isEmpty() && link.replyLines().first() == first));
    }
    for (const RecordingUserInterface::Box& box : ui.boxes)
        FUZZ_CHECK(box.caption == u"Aviso del sistema" || box.caption == u"Error de conexión");
    return 0;
}
