#include "db/PasswordScheme.h"

#include "seams/Error.h"

#include <QList>
#include <utility>

namespace {

// The constants of the scheme, which every stored value depends on.
constexpr int kCounterStart = 158;
constexpr unsigned kFirstKey = 0x3B;
constexpr unsigned kSecondKey = 0xC5;
// The stored form of the trial password of the tool's database user.
constexpr char16_t kBuiltInStoredPassword[] = u"530471411228599397806528958605";

int advanceCounter(int counter) {
    return counter >= 255 ? 1 : counter + 1;
}

unsigned swapHalves(unsigned byte) {
    return ((byte << 4) | (byte >> 4)) & 0xFF;
}

// The counter value used for the group read in the given pass (0 for the first).
int counterForGroup(qsizetype group) {
    int counter = kCounterStart;
    for (qsizetype i = 0; i <= group; ++i)
        counter = advanceCounter(counter);
    return counter;
}

int parseGroup(QStringView group) {
    bool ok = false;
    const int value = group.toInt(&ok);
    if (!ok)
        throw ZelmaError(QStringLiteral("'%1' no es un valor entero válido").arg(group));
    return value;
}

} // namespace

QString DecodeDigitGroups(const QString& digits) {
    QString result;
    qsizetype position = 0;
    int counter = kCounterStart;
    for (qsizetype pass = 0; pass < digits.size(); ++pass) {
        counter = advanceCounter(counter);
        if (digits.size() - position < 3)
            continue;
        const unsigned value =
            static_cast<unsigned>(parseGroup(QStringView(digits).mid(position, 3))) & 0xFF;
        const unsigned b = ~(value ^ static_cast<unsigned>(counter)) & 0xFF;
        result += QChar(static_cast<char16_t>(swapHalves(b)));
        position += 3;
    }
    return result;
}

QString UnmaskText(const QString& masked) {
    QString text = masked;
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    if (text.size() < 5)
        return {};
    const unsigned k1 = text[0].unicode() ^ kFirstKey;
    const unsigned k2 = (text[1].unicode() & 0xFF) ^ kSecondKey;
    QString result;
    // Positions counted from 1, as the scheme states them: 4 up to the next-to-last.
    for (qsizetype i = 4; i <= text.size() - 1; ++i) {
        const unsigned code = text[i - 1].unicode();
        const unsigned key = (k1 - static_cast<unsigned>(i - 2)) & 0xFFFF;
        result += QChar(static_cast<char16_t>(((code - k2) ^ key) & 0xFFFF));
    }
    return result;
}

QString ScramblePassword(const QString& password, QRandomGenerator& random) {
    for (const QChar c : password)
        if (c.unicode() == 0 || c.unicode() > 255)
            throw ZelmaError(
                QStringLiteral("La contraseña sólo admite caracteres de código 1 a 255"));
    // Mask: pick the two key characters so that every masked character is a byte other than
    // NUL, which the digit groups can carry and the cut at NUL leaves alone.
    QList<std::pair<unsigned, unsigned>> heads;
    for (unsigned a = 1; a < 256; ++a) {
        for (unsigned b = 1; b < 256; ++b) {
            const unsigned k1 = a ^ kFirstKey;
            const unsigned k2 = b ^ kSecondKey;
            bool fits = true;
            for (qsizetype j = 0; j < password.size() && fits; ++j) {
                const qsizetype i = j + 4;
                const unsigned key = (k1 - static_cast<unsigned>(i - 2)) & 0xFFFF;
                const unsigned code = ((password[j].unicode() ^ key) + k2) & 0xFFFF;
                fits = code >= 1 && code <= 255;
            }
            if (fits)
                heads.push_back({a, b});
        }
    }
    if (heads.isEmpty())
        throw ZelmaError(QStringLiteral("No hay máscara posible para esta contraseña"));
    const auto [a, b] = heads[random.bounded(heads.size())];
    const unsigned k1 = a ^ kFirstKey;
    const unsigned k2 = b ^ kSecondKey;
    QList<unsigned> masked{a, b, random.bounded(1u, 256u)};
    for (qsizetype j = 0; j < password.size(); ++j) {
        const unsigned key = (k1 - static_cast<unsigned>(j + 2)) & 0xFFFF;
        masked.push_back(((password[j].unicode() ^ key) + k2) & 0xFFFF);
    }
    masked.push_back(random.bounded(1u, 256u));

    QString digits;
    for (qsizetype group = 0; group < masked.size(); ++group) {
        const unsigned b = swapHalves(masked[group]);
        const unsigned value = (~b & 0xFF) ^ static_cast<unsigned>(counterForGroup(group));
        // Only the low 8 bits count, so any spare hundreds may be added.
        const unsigned spare = random.bounded((999 - value) / 256 + 1);
        digits += QStringLiteral("%1").arg(value + 256 * spare, 3, 10, QChar(u'0'));
    }
    return digits;
}

QString StoredPasswordSetting() {
    const QString stored = qEnvironmentVariable("ZELMA_DB_PASSWORD_STORED");
    return stored.isEmpty() ? QString::fromUtf16(kBuiltInStoredPassword) : stored;
}
