// Wire text from the server: DecodeText never fails, and any text survives the round trip.
#include "FuzzSupport.h"
#include "link/Codecs.h"
#include "platform/AnsiCodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = FuzzBytes(data, size);
    const QString wire = FromAnsi(bytes);
    const QString decoded = DecodeText(wire);
    // Whatever came out is ordinary text again, and the encoder must carry it back intact.
    FUZZ_CHECK(DecodeText(EncodeText(decoded)) == decoded);
    const QString encoded = EncodeText(wire);
    FUZZ_CHECK(encoded.isEmpty() == wire.isEmpty());
    FUZZ_CHECK(!encoded.contains(u'\r') && !encoded.contains(u'\n'));
    FUZZ_CHECK(DecodeText(encoded) == wire);
    // Characters beyond the code page reach the decoder too when a caller hands it Unicode.
    (void)DecodeText(QString::fromUtf8(bytes));
    return 0;
}
