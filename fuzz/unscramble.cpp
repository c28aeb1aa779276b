// Scrambled texts (stored ones, and the settings value the handshake reads from the company
// database): the unscramblers never fail, and ScrambleText is undone exactly.
#include "FuzzSupport.h"
#include "link/Codecs.h"
#include "platform/AnsiCodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = FuzzBytes(data, size);
    const QString ansi = FromAnsi(bytes);
    const QString text = UnscrambleText(ansi);
    FUZZ_CHECK(text.size() == (ansi.size() <= 3 ? 0 : (ansi.size() - 2) / 2));
    const QString simple = UnscrambleSimple(ansi);
    FUZZ_CHECK(simple.size() == (ansi.size() <= 2 ? 0 : (ansi.size() - 2) / 2));
    // Characters above 255, as a database value read as Unicode may hold.
    const QString wide = QString::fromUtf8(bytes);
    (void)UnscrambleText(wide);
    (void)UnscrambleSimple(wide);

    QString low;
    for (const QChar ch : ansi)
        low += QChar(char16_t(ch.unicode() & 0xFF));
    const QString scrambled = ScrambleText(low);
    FUZZ_CHECK(scrambled.size() == 2 + 2 * low.size());
    FUZZ_CHECK(UnscrambleText(scrambled) == low);
    return 0;
}
