#pragma once

#include "platform/Memory.h"
#include "table/FieldDef.h"
#include "table/TextPool.h"

#include <QString>
#include <QStringView>
#include <cstring>
#include <vector>

template <typename T> T ReadAs(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T> void WriteAs(char* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

// A record starts with one null bit per field.
inline bool NullBit(const char* rec, int field) {
    return (rec[field / 8] >> (field % 8)) & 1;
}

inline void SetNullBit(char* rec, int field, bool on) {
    if (on)
        rec[field / 8] = char(rec[field / 8] | (1 << (field % 8)));
    else
        rec[field / 8] = char(rec[field / 8] & ~(1 << (field % 8)));
}

// Key parts that are not inline text: an inline text's first byte is its length, at most 15.
constexpr char kPooledMark = char(0xFF); // then the shared text's id
constexpr char kNullMark = char(0xFE);

// Where each field sits in a fixed-size record: the null bits, then the values. Short texts are
// held inline as code-page bytes, wider ones as the id of a text in their field's pool.
struct RecordLayout {
    explicit RecordLayout(const std::vector<FieldDef>& fields);
    std::vector<int> offset;
    std::vector<int> width;       // of text fields: the most characters they keep (0: any)
    std::vector<bool> inlineText; // text held in the record
    std::vector<int> pool;        // the shared-text pool of a wide text field, else -1
    int poolCount = 0;
    int nullBytes = 0;
    int recordSize = 0;
    // Bytes of a field's value in the record.
    int valueSize(int field) const;
};

constexpr int kRowsPerChunk = 16384;

// Fixed-size records in chunks, so that growing never copies what is stored, and the text pools
// of the wide text fields. A chunk's pages are mapped in one go when it is made: touching them
// one by one as rows arrive costs a fault per page, which on a loaded or virtual machine is
// dearer than writing the rows.
class RowStorage {
public:
    explicit RowStorage(const RecordLayout& layout);

    char* row(int rowId) {
        return mChunks[rowId / kRowsPerChunk].get() +
               std::size_t(rowId % kRowsPerChunk) * mRecordSize;
    }
    const char* row(int rowId) const {
        return mChunks[rowId / kRowsPerChunk].get() +
               std::size_t(rowId % kRowsPerChunk) * mRecordSize;
    }
    // Where row rowId is to be written; its chunk is made when it is the first there.
    char* slot(int rowId, const std::vector<char>& blank) {
        if (std::size_t(rowId / kRowsPerChunk) >= mChunks.size()) [[unlikely]]
            addChunk(blank);
        return row(rowId);
    }
    // Tells storages apart for as long as the process runs.
    quint64 serial() const { return mSerial; }
    const RecordLayout& layout() const { return mLayout; }

    TextPool& pool(int field) { return mPools[mLayout.pool[field]]; }
    const TextPool& pool(int field) const { return mPools[mLayout.pool[field]]; }

    // A text field's value, not null, made a string.
    QString text(const char* rec, int field) const {
        const int offset = mLayout.offset[field];
        if (mLayout.inlineText[field])
            return FromAnsi(rec + offset + 1, static_cast<unsigned char>(rec[offset]));
        return pool(field).text(ReadAs<quint32>(rec + offset));
    }
    // A text field's value without a copy where it is shared; null is empty.
    QStringView storedText(const char* rec, int field, QString& scratch) const {
        if (NullBit(rec, field))
            return {};
        const int offset = mLayout.offset[field];
        if (mLayout.inlineText[field]) {
            scratch = FromAnsi(rec + offset + 1, static_cast<unsigned char>(rec[offset]));
            return scratch;
        }
        return pool(field).text(ReadAs<quint32>(rec + offset));
    }
    // Stores a text, cut to the field's width, in the field's stored form.
    void writeText(char* rec, int field, QStringView text) {
        const int width = mLayout.width[field];
        if (width > 0 && text.size() > width)
            text = text.left(width);
        const int offset = mLayout.offset[field];
        if (mLayout.inlineText[field])
            WriteInlineText(rec + offset, text);
        else
            WriteAs<quint32>(rec + offset, pool(field).intern(text));
        SetNullBit(rec, field, false);
    }
    // A text field's value as a key part: the inline text, the shared text's id or null.
    InlineKey keyPart(const char* rec, int field) const {
        InlineKey part;
        if (NullBit(rec, field)) {
            part.bytes[0] = kNullMark;
        } else if (mLayout.inlineText[field]) {
            part = InlineKeyAt(rec + mLayout.offset[field]);
        } else {
            part.bytes[0] = kPooledMark;
            std::memcpy(part.bytes.data() + 1, rec + mLayout.offset[field], sizeof(quint32));
        }
        return part;
    }

private:
    void addChunk(const std::vector<char>& blank);

    // A copy: the rows may be handed to another table of the same fields (MemTable::takeRowsFrom).
    const RecordLayout mLayout;
    const int mRecordSize; // read for every row: kept here, one step nearer
    std::vector<PageBlock> mChunks;
    std::vector<TextPool> mPools;
    const quint64 mSerial;
};
