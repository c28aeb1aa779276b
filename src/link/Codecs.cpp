/*
 * Converts text to and from the wire's forms in three independent ways: a rearranged Base64
 * encoding, zlib packing, and two scramblers that spread each character over two. EncodeText
 * passes UTF-8 through Base64Lines and Base64ToWire, and DecodeText goes back through
 * WireToBase64; BlockExchange and pairPartner serve both directions because each undoes itself.
 * The text forms of the zlib packing wrap the byte forms, which feed input in slices and grow the
 * output as needed. Each unscrambler replays its scrambler's counter step by step, so the two
 * sides must change together. Only the constant tables outlive a call, and zlib failures leave as
 * ZelmaError.
 */
#include "link/Codecs.h"

#include "link/Random.h"
#include "link/ScramblerConstants.h"
#include "link/WireConstants.h"
#include "platform/AnsiCodePage.h"
#include "seams/Error.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <utility>

namespace {

// ---- transport encoding ----

constexpr char kNoSubstitute = '\0'; // not a Base64 character: the decoder skips it

// Both tables are indexed by ASCII code, so a character must be checked to be below 128 before it
// is looked up.
struct SubstitutionTables {
    std::array<char, 128> forward{};
    std::array<char, 128> inverse{};
};

constexpr SubstitutionTables makeTables() {
    SubstitutionTables t;
    for (std::size_t i = 0; i < t.forward.size(); ++i) {
        // Characters without a substitute map to themselves, which lets the CR LF of Base64Lines
        // through the encoder unchanged.
        t.forward[i] = static_cast<char>(i);
        t.inverse[i] = kNoSubstitute;
    }
    for (std::size_t i = 0; i < wire::kBase64Characters.size(); ++i) {
        t.forward[static_cast<unsigned char>(wire::kBase64Characters[i])] = wire::kSubstitutes[i];
        t.inverse[static_cast<unsigned char>(wire::kSubstitutes[i])] = wire::kBase64Characters[i];
    }
    return t;
}

constexpr SubstitutionTables kTables = makeTables();
constexpr char kPaddingSubstitute = kTables.forward['='];

// Checked once at compile time: the decoder can tell every wire character apart.
constexpr bool substitutionIsSound() {
    for (std::size_t i = 0; i < wire::kSubstitutes.size(); ++i) {
        const char c = wire::kSubstitutes[i];
        // Line breaks travel unsubstituted, and WireToBase64 gives the marker and the padding
        // replacement meanings of their own, so a substitute equal to one of these would be
        // ambiguous.
        if (c == '\r' || c == '\n' || c == wire::kMarker || c == wire::kPaddingReplacement)
            return false;
        // The inverse table has 128 entries; a higher code would index past its end.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
        for (std::size_t j = i + 1; j < wire::kSubstitutes.size(); ++j)
            if (wire::kSubstitutes[j] == c)
                return false;
    }
    // Plain Base64 must never end in the marker, or it would be taken for ours.
    return wire::kBase64Characters.find(wire::kMarker) == std::string_view::npos &&
           wire::kMarker != wire::kPaddingReplacement;
}
static_assert(substitutionIsSound());

// The pair rearrangement: neighbours exchange places; an odd last character stays.
constexpr qsizetype pairPartner(qsizetype i, qsizetype size) {
    // Flipping the lowest bit pairs 0 with 1 and 2 with 3. With size 5, index 4 would pair with 5,
    // which is outside, so it stays at 4.
    const qsizetype partner = i ^ 1;
    return partner < size ? partner : i;
}

// ---- zlib ----

int zlibLevel(CompressionLevel level) {
    switch (level) {
    case CompressionLevel::None:
        return Z_NO_COMPRESSION;
    case CompressionLevel::Fastest:
        return Z_BEST_SPEED;
    case CompressionLevel::Default:
        return Z_DEFAULT_COMPRESSION;
    case CompressionLevel::Maximum:
        return Z_BEST_COMPRESSION;
    }
    // Reached only by a value outside the enum; where asserts are compiled out, the default level
    // is used.
    assert(false);
    return Z_DEFAULT_COMPRESSION;
}

// zlib leaves msg null for many errors, so the general text for the return code stands in.
QString zlibMessage(const z_stream& stream, int rc) {
    return QString::fromLatin1(stream.msg != nullptr ? stream.msg : zError(rc));
}

// zlib counts in uInt; larger buffers are fed in slices.
uInt sliceOf(qsizetype available) {
    return static_cast<uInt>(std::min<qsizetype>(available, UINT_MAX));
}

// Ties zlib's internal state to a scope, so it is released on a throw as well. It can't be copied
// because that state points back to its own z_stream.
class DeflateStream {
public:
    explicit DeflateStream(int level) {
        // MAX_WBITS as a positive value selects the zlib format with header and checksum, which
        // InflateStream expects; 8 is zlib's usual memory level.
        const int rc = deflateInit2(&mStream, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK)
            throw ZelmaError(zlibMessage(mStream, rc), rc);
    }
    ~DeflateStream() { deflateEnd(&mStream); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    z_stream* get() { return &mStream; }

private:
    z_stream mStream{};
};

class InflateStream {
public:
    InflateStream() {
        const int rc = inflateInit2(&mStream, MAX_WBITS);
        if (rc != Z_OK)
            throw ZelmaError(zlibMessage(mStream, rc), rc);
    }
    ~InflateStream() { inflateEnd(&mStream); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    z_stream* get() { return &mStream; }

private:
    // Zeroing selects zlib's default allocator and gives inflateInit2 the defined input fields it
    // requires. It also makes avail_in 0, so the first pass of the loop loads input.
    z_stream mStream{};
};

// ---- scramblers ----

int mod256(int value) {
    // The remainder of a negative number is negative in C++, so 256 is added before the second
    // reduction: -3 becomes 253.
    return ((value % 256) + 256) % 256;
}

QChar byteChar(int code) {
    return QChar(char16_t(mod256(code)));
}

int code(QChar ch) {
    return ch.unicode();
}

} // namespace

// ---- transport encoding ----

QByteArray Base64Lines(const QByteArray& bytes) {
    const QByteArray plain = bytes.toBase64();
    const qsizetype lines = plain.size() / wire::kBase64LineLength;
    QByteArray out;
    out.reserve(plain.size() + 2 * lines);
    for (qsizetype pos = 0; pos < plain.size(); pos += wire::kBase64LineLength) {
        // The last line may be shorter. 58 bytes give 80 Base64 characters: a line of 76 with CR
        // LF, then 4 without.
        const qsizetype length = std::min<qsizetype>(wire::kBase64LineLength, plain.size() - pos);
        out.append(plain.constData() + pos, length);
        // Only complete groups close a line: a padded last group gets no separator even when
        // it fills the line, so the text ends in CR LF exactly when 57 divides the byte count.
        const bool paddedEnd = pos + length == plain.size() && plain.endsWith('=');
        if (length == wire::kBase64LineLength && !paddedEnd)
            out.append("\r\n", 2);
    }
    return out;
}

// For five characters half is 2, so "abcde" becomes "cdabe", and a second call restores it. Texts
// of up to three characters are returned as they are.
QString BlockExchange(const QString& text) {
    QString out = text;
    if (out.size() <= 3)
        return out;
    // The halves of the even-length prefix change places; an odd last character stays.
    const qsizetype half = out.size() / 2;
    QChar* data = out.data();
    for (qsizetype i = 0; i < half; ++i)
        std::swap(data[i], data[i + half]);
    return out;
}

QString Base64ToWire(const QByteArray& base64) {
    QString out;
    const qsizetype size = base64.size();
    // Base64Lines yields either nothing or at least four characters, so from EncodeText only an
    // empty text takes the other branch, which adds no marker.
    if (size > 3) {
        out.resize(size + 1);
        QChar* data = out.data();
        for (qsizetype i = 0; i < size; ++i) {
            const auto ch = static_cast<unsigned char>(base64[i]);
            // The bound check keeps bytes from 0x80 up out of the table; they pass unchanged.
            const char sub = ch < kTables.forward.size() ? kTables.forward[ch] : char(ch);
            // Pairs are formed over the length without the marker. WireToBase64 must therefore
            // chop the marker before it pairs, or an odd last character would find a partner.
            data[pairPartner(i, size)] = QChar(char16_t(static_cast<unsigned char>(sub)));
        }
        data[size] = QLatin1Char(wire::kMarker);
    } else {
        out = QString::fromLatin1(base64);
    }
    out.replace(QLatin1Char(kPaddingSubstitute), QLatin1Char(wire::kPaddingReplacement));
    return BlockExchange(out);
}

QByteArray WireToBase64(const QString& wire) {
    // The marker is last only before the block exchange, which may move it, so the exchange is
    // undone before looking for it. Without a marker the untouched input is used, not this copy.
    QString text = BlockExchange(wire);
    if (!text.endsWith(QLatin1Char(wire::kMarker)))
        return wire.toLatin1(); // plain Base64 as it arrived; foreign characters are skipped later
    text.chop(1);
    text.replace(QLatin1Char(wire::kPaddingReplacement), QLatin1Char(kPaddingSubstitute));
    const qsizetype size = text.size();
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t ch = text[pairPartner(i, size)].unicode();
        out[i] = ch < kTables.inverse.size() ? kTables.inverse[ch] : kNoSubstitute;
    }
    return out;
}

QString EncodeText(const QString& text) {
    return Base64ToWire(Base64Lines(text.toUtf8()));
}

QString DecodeText(const QString& wire) {
    if (wire.isEmpty())
        return {};
    // Default mode skips every character outside the alphabet: line breaks, padding, junk.
    return QString::fromUtf8(QByteArray::fromBase64(WireToBase64(wire)));
}

// ---- zlib ----

QByteArray DeflateBytes(const QByteArray& bytes, CompressionLevel level) {
    DeflateStream deflater(zlibLevel(level));
    z_stream* zs = deflater.get();
    // The bound normally leaves room for the whole result in one pass; the doubling below covers
    // the case where it does not.
    QByteArray out(qsizetype(deflateBound(zs, uLong(bytes.size()))), Qt::Uninitialized);
    qsizetype used = 0;
    qsizetype consumed = 0;
    for (;;) {
        if (zs->avail_in == 0 && consumed < bytes.size()) {
            zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()) + consumed);
            // consumed counts bytes handed to zlib, not bytes already compressed; avail_in tells
            // what is still pending.
            zs->avail_in = sliceOf(bytes.size() - consumed);
            consumed += zs->avail_in;
        }
        if (used == out.size())
            out.resize(out.size() * 2);
        zs->next_out = reinterpret_cast<Bytef*>(out.data() + used);
        zs->avail_out = sliceOf(out.size() - used);
        const uInt room = zs->avail_out;
        // Z_FINISH goes with the last slice and every call after it, as zlib requires. A 6 GiB
        // input goes in as 4294967295 bytes without flushing, then 2147483649 with Z_FINISH. Empty
        // input finishes at once and still gives a valid stream.
        const int flush = consumed == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
        const int rc = deflate(zs, flush);
        used += room - zs->avail_out;
        if (rc == Z_STREAM_END)
            break;
        // Z_BUF_ERROR only means that no progress was possible; the next pass supplies more input
        // or room.
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw ZelmaError(zlibMessage(*zs, rc), rc);
    }
    out.truncate(used);
    return out;
}

// data must not point into out, which is resized before the input is read. If this throws, out
// keeps its working size and partial contents.
void InflateBytesInto(const char* data, qsizetype size, QByteArray& out) {
    InflateStream inflater;
    z_stream* zs = inflater.get();
    // The buffer grows with what actually comes out; nothing is sized from the stream's
    // own claims. A buffer kept from the last call keeps its room and allocates nothing.
    out.resize(std::max<qsizetype>({size * 4, 256, out.capacity()}));
    qsizetype used = 0;
    qsizetype consumed = 0;
    for (;;) {
        if (zs->avail_in == 0 && consumed < size) {
            zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data) + consumed);
            zs->avail_in = sliceOf(size - consumed);
            consumed += zs->avail_in;
        }
        if (used == out.size())
            out.resize(out.size() * 2);
        zs->next_out = reinterpret_cast<Bytef*>(out.data() + used);
        zs->avail_out = sliceOf(out.size() - used);
        const uInt room = zs->avail_out;
        const int rc = inflate(zs, Z_NO_FLUSH);
        used += room - zs->avail_out;
        // Bytes after the end of the stream are ignored.
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_OK)
            continue;
        if (rc == Z_BUF_ERROR) {
            // No progress: either the output is full (grow and go on) or the input has run
            // out before the stream's end, which yields what was inflated so far.
            if (zs->avail_out == 0)
                continue;
            break;
        }
        // Z_DATA_ERROR (bad header, corrupt data, wrong checksum), Z_NEED_DICT, Z_MEM_ERROR.
        throw ZelmaError(zlibMessage(*zs, rc), rc);
    }
    out.truncate(used);
}

QByteArray InflateBytes(const char* data, qsizetype size) {
    QByteArray out;
    InflateBytesInto(data, size, out);
    return out;
}

QString CompressText(const QString& text, CompressionLevel level) {
    // The packed bytes travel as characters, so unpacking depends on ToAnsi giving back exactly
    // the bytes FromAnsi was given.
    return FromAnsi(DeflateBytes(ToAnsi(text), level));
}

QString DecompressText(const QString& packed) {
    return FromAnsi(InflateBytes(ToAnsi(packed)));
}

// ---- scramblers ----

QString ScrambleText(const QString& text) {
    using namespace scrambler;
    int p = RandomInt(kPMin, kPMax);
    const int q = RandomInt(kQMin, kQMax);
    QString out;
    out.reserve(2 + 2 * text.size());
    // The first two characters carry p and q, from which UnscrambleText rebuilds the whole
    // sequence. Since both are drawn anew, the same text can scramble differently each time.
    out.append(byteChar(p * kPMultiplier + kPBase));
    out.append(byteChar(q + kQBase));
    int counter = kCounterStart;
    int carry = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only the low eight bits survive: U+0141 is reduced to 0x41 and comes back as "A".
        const int byte = code(text[i]) & 0xFF;
        const int high = byte >> 4;
        const int low = byte & 0x0F;
        const int r = mod256(carry + high + q - p + counter + kHighAddend);
        out.append(byteChar(r));
        out.append(byteChar(low - q + p - counter + kLowAddend));
        // The carry is taken from the character as sent, after mod256, so the receiver can read
        // the same value from it.
        carry = r & kCarryMask;
        // The absolute value keeps the counter's steps the same when p changes sign below.
        counter += std::abs(p) / kCounterDivisor;
        if (counter > kCounterBound)
            counter = kCounterStart;
        if ((i + 1) % kSignPeriod == 0)
            p = -p;
    }
    return out;
}

QString UnscrambleText(const QString& scrambled) {
    using namespace scrambler;
    const qsizetype size = scrambled.size();
    // One scrambled character needs four: two for p and q, two for its halves. Anything shorter
    // yields an empty text.
    if (size <= 3)
        return {};
    int p = mod256(code(scrambled[0]) - kPBase) / kPMultiplier;
    const int q = mod256(code(scrambled[1]) - kQBase);
    QString out;
    out.reserve((size - 2) / 2);
    int counter = kCounterStart;
    int carry = 0;
    qsizetype count = 0;
    // An odd character left at the end is ignored.
    for (qsizetype pos = 2; pos + 1 < size; pos += 2) {
        const int c1 = code(scrambled[pos]);
        const int c2 = code(scrambled[pos + 1]);
        // Takes away what ScrambleText added, using the carry of the previous pair. For "A" the
        // halves come out as 4 and 1, and 16 * 4 + 1 is 65.
        const int high = mod256(c1 - kHighAddend - q + p - counter - carry);
        const int low = mod256(c2 - kLowAddend + q - p + counter);
        out.append(QChar(char16_t(16 * high + low)));
        carry = c1 & kCarryMask;
        counter += std::abs(p) / kCounterDivisor;
        if (counter > kCounterBound)
            counter = kCounterStart;
        if (++count % kSignPeriod == 0)
            p = -p;
    }
    return out;
}

QString ScrambleSimple(const QString& text, int a) {
    using namespace scrambler;
    QString out;
    out.reserve(2 + 2 * text.size());
    // The first character is filler that UnscrambleSimple never reads; the second carries a.
    out.append(byteChar(kSimpleFillerBase + a));
    out.append(byteChar(a + kSimpleABase));
    int counter = kSimpleCounterStart;
    for (const QChar ch : text) {
        const int byte = code(ch) & 0xFF;
        // The high half has a and the counter added, the low half has them subtracted, and
        // UnscrambleSimple reverses both signs. No carry links the pairs here.
        out.append(byteChar((byte >> 4) + kSimpleHighAddend + a + counter));
        out.append(byteChar((byte & 0x0F) + kSimpleLowAddend - a - counter));
        counter += kSimpleCounterStep;
        // The counter goes on from its own restart value, not from the start value, so both
        // directions must make this same test after the same step.
        if (counter > kSimpleCounterBound)
            counter = kSimpleCounterRestart;
    }
    return out;
}

QString UnscrambleSimple(const QString& scrambled) {
    using namespace scrambler;
    const qsizetype size = scrambled.size();
    if (size <= 2)
        return {};
    const int a = mod256(code(scrambled[1]) - kSimpleABase);
    QString out;
    out.reserve((size - 2) / 2);
    int counter = kSimpleCounterStart;
    // Starts after the filler and a; an incomplete last pair is dropped, so three characters give
    // an empty text.
    for (qsizetype pos = 2; pos + 1 < size; pos += 2) {
        const int high = mod256(code(scrambled[pos]) - kSimpleHighAddend - a - counter);
        const int low = mod256(code(scrambled[pos + 1]) - kSimpleLowAddend + a + counter);
        out.append(QChar(char16_t(16 * high + low)));
        counter += kSimpleCounterStep;
        if (counter > kSimpleCounterBound)
            counter = kSimpleCounterRestart;
    }
    return out;
}
