#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <set>
#include <vector>

// One direction of a recorded conversation cut into its pieces: command words, lines, length
// lines, counted blocks and acknowledgements, each with where it begins and ends.
struct WirePiece {
    QString what;
    qsizetype begin;
    qsizetype end; // one past the last byte
    bool block;    // a counted block (bytes, not a line)
};

class ConversationMap {
public:
    explicit ConversationMap(QByteArray bytes) : mBytes(std::move(bytes)) {}

    const QByteArray& bytes() const { return mBytes; }
    const std::vector<WirePiece>& pieces() const { return mPieces; }
    // Whether every byte was taken into a piece.
    bool complete() const { return mAt == mBytes.size(); }
    qsizetype at() const { return mAt; }
    bool atEnd() const { return mAt >= mBytes.size(); }
    bool startsWith(const QByteArray& text) const { return mBytes.mid(mAt, text.size()) == text; }

    // A line ended by CR LF; its text without them, empty when none is left.
    QByteArray line(const QString& what) {
        const qsizetype end = mBytes.indexOf("\r\n", mAt);
        if (end < 0)
            return {};
        const QByteArray text = mBytes.mid(mAt, end - mAt);
        take(what, end + 2 - mAt, false);
        return text;
    }
    // A length line and the counted block after it; the block's bytes.
    QByteArray countedBlock(const QString& what) {
        bool ok = false;
        const qsizetype length = line(what + QStringLiteral(" length")).toLongLong(&ok);
        if (!ok || length < 0 || mAt + length > mBytes.size())
            return {};
        const QByteArray block = mBytes.mid(mAt, length);
        take(what, length, true);
        return block;
    }
    // A command word with its parameter block.
    void command(const QString& what) {
        line(what);
        countedBlock(what + QStringLiteral(" parameters"));
    }
    void raw(const QString& what, qsizetype size) { take(what, size, false); }

    // Offsets where a fault tells most: the first, second and last byte of every piece, the
    // middle of every block, and every stride-th offset between. The end of the stream, where
    // nothing is cut, is left out.
    std::vector<qsizetype> spreadSample(qsizetype stride) const {
        std::set<qsizetype> offsets;
        for (const WirePiece& p : mPieces) {
            offsets.insert(p.begin);
            offsets.insert(std::min(p.begin + 1, p.end - 1));
            offsets.insert(p.end - 1);
            if (p.block)
                offsets.insert((p.begin + p.end) / 2);
        }
        for (qsizetype o = 0; stride > 0 && o < mBytes.size(); o += stride)
            offsets.insert(o);
        return {offsets.begin(), offsets.end()};
    }
    // The first byte of every piece and the middle of every block: where a silence starts.
    std::vector<qsizetype> pieceStarts() const {
        std::set<qsizetype> offsets;
        for (const WirePiece& p : mPieces) {
            offsets.insert(p.begin);
            if (p.block)
                offsets.insert((p.begin + p.end) / 2);
        }
        return {offsets.begin(), offsets.end()};
    }
    // Every offset of the stream.
    std::vector<qsizetype> everyOffset() const {
        std::vector<qsizetype> offsets(std::size_t(mBytes.size()));
        for (qsizetype o = 0; o < mBytes.size(); ++o)
            offsets[std::size_t(o)] = o;
        return offsets;
    }
    // The piece an offset falls in, for reports.
    QString pieceAt(qsizetype offset) const {
        for (const WirePiece& p : mPieces)
            if (offset >= p.begin && offset < p.end)
                return QStringLiteral("%1 +%2").arg(p.what).arg(offset - p.begin);
        return QStringLiteral("past the end");
    }

private:
    void take(const QString& what, qsizetype size, bool block) {
        if (size > 0)
            mPieces.push_back({what, mAt, mAt + size, block});
        mAt += size;
    }

    QByteArray mBytes;
    std::vector<WirePiece> mPieces;
    qsizetype mAt = 0;
};
