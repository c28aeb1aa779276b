// Packed text from the server: DecompressText either returns text or raises ZelmaError, and
// packing then unpacking gives every ANSI text back.
#include "FuzzSupport.h"
#include "link/Codecs.h"
#include "platform/AnsiCodePage.h"
#include "seams/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = FuzzBytes(data, size);
    const QString packed = FromAnsi(bytes);
    try {
        const QString text = DecompressText(packed);
        // A stream that unpacks gives the same bytes through the byte-level entry.
        FUZZ_CHECK(ToAnsi(text) == InflateBytes(bytes));
    } catch (const ZelmaError& e) {
        FUZZ_CHECK(!e.message().isEmpty());
    }
    FUZZ_CHECK(DecompressText(CompressText(packed, CompressionLevel::Maximum)) == packed);
    // A stream cut short is no error: it yields a prefix.
    const QString whole = CompressText(packed, CompressionLevel::Fastest);
    const QString prefix = DecompressText(whole.left(whole.size() / 2));
    FUZZ_CHECK(packed.startsWith(prefix));
    return 0;
}
