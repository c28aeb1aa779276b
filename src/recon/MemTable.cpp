#include "recon/MemTable.h"

#include "platform/AnsiCodePage.h"
#include "platform/Error.h"
#include "recon/CollationKeys.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// Texts up to this width are stored in the record itself; wider ones are shared.
constexpr int kInlineTextWidth = 15;
constexpr int kRowsPerChunk = 16384;
const QDate kSerialEpoch(1899, 12, 30);
// Day serials of 0001-01-01 and 9999-12-31: the dates a date field can hold.
constexpr double kMinSerial = -693593;
constexpr double kMaxSerial = 2958465;

QString closedDatasetMessage() {
    return QStringLiteral("Cannot perform this operation on a closed dataset");
}

template <typename T> T readAs(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T> void writeAs(char* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

} // namespace

Currency Currency::fromDouble(double value) {
    const double scaled = value * 10000.0;
    // The largest amount a 64-bit count of ten-thousandths can hold.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
        throw ZelmaError(QStringLiteral("Currency value out of range"));
    return Currency{qint64(std::nearbyint(scaled))};
}

struct MemTable::Layout {
    std::vector<int> offset;
    std::vector<bool> inlineText;
    std::vector<int> pool; // the shared-text pool of a wide text field, else -1
    int poolCount = 0;
    int nullBytes = 0;
    int recordSize = 0;
};

namespace {

// Distinct texts of one wide text field, each kept once: names repeat across documents. Looked
// up by view, so that a text already held costs no allocation.
struct TextPool {
    std::vector<QString> texts;
    std::vector<quint32> table; // open addressing: a text's id + 1, 0 for a free slot
    std::size_t mask = 0;

    std::optional<quint32> find(QStringView text) const {
        if (table.empty())
            return std::nullopt;
        for (std::size_t i = qHash(text) & mask;; i = (i + 1) & mask) {
            const quint32 entry = table[i];
            if (entry == 0)
                return std::nullopt;
            if (texts[entry - 1] == text)
                return entry - 1;
        }
    }

    quint32 intern(QStringView text) {
        if (const std::optional<quint32> id = find(text))
            return *id;
        if ((texts.size() + 1) * 2 > table.size())
            grow();
        const quint32 id = quint32(texts.size());
        texts.push_back(text.toString());
        place(id);
        return id;
    }

private:
    void place(quint32 id) {
        std::size_t i = qHash(QStringView(texts[id])) & mask;
        while (table[i] != 0)
            i = (i + 1) & mask;
        table[i] = id + 1;
    }
    void grow() {
        table.assign(std::max<std::size_t>(64, table.size() * 2), 0);
        mask = table.size() - 1;
        for (quint32 id = 0; id < texts.size(); ++id)
            place(id);
    }
};

// An inline text as a hash key: its length byte and up to fifteen bytes.
struct InlineKey {
    std::array<char, 16> bytes{};
    friend bool operator==(const InlineKey& a, const InlineKey& b) { return a.bytes == b.bytes; }
};

quint64 hashKey(const InlineKey& k) {
    quint64 a;
    quint64 b;
    std::memcpy(&a, k.bytes.data(), 8);
    std::memcpy(&b, k.bytes.data() + 8, 8);
    quint64 h = a * 0x9E3779B97F4A7C15ULL ^ (b + 0x632BE59BD9B4E019ULL + (a << 6) + (a >> 2));
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    return h ^ (h >> 32);
}

// Open addressing from an inline text to a number; a fraction of the memory of a QHash.
class InlineMap {
public:
    void reserve(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        mKeys.assign(capacity, InlineKey{});
        mValues.assign(capacity, kEmpty);
        mMask = capacity - 1;
        mSize = 0;
    }
    // The value stored for the key, or the one given when it is new.
    quint32 insert(const InlineKey& key, quint32 value) {
        if ((mSize + 1) * 2 > mKeys.size())
            grow();
        std::size_t i = hashKey(key) & mMask;
        while (mValues[i] != kEmpty) {
            if (mKeys[i] == key)
                return mValues[i];
            i = (i + 1) & mMask;
        }
        mKeys[i] = key;
        mValues[i] = value;
        ++mSize;
        return value;
    }
    void assign(const InlineKey& key, quint32 value) {
        std::size_t i = hashKey(key) & mMask;
        while (mValues[i] != kEmpty && !(mKeys[i] == key))
            i = (i + 1) & mMask;
        if (mValues[i] == kEmpty)
            ++mSize;
        mKeys[i] = key;
        mValues[i] = value;
    }
    std::optional<quint32> find(const InlineKey& key) const {
        if (mKeys.empty())
            return std::nullopt;
        std::size_t i = hashKey(key) & mMask;
        while (mValues[i] != kEmpty) {
            if (mKeys[i] == key)
                return mValues[i];
            i = (i + 1) & mMask;
        }
        return std::nullopt;
    }
    template <typename F> void forEach(F f) const {
        for (std::size_t i = 0; i < mKeys.size(); ++i)
            if (mValues[i] != kEmpty)
                f(mKeys[i], mValues[i]);
    }
    std::size_t size() const { return mSize; }
    // Every stored value v becomes to[v].
    void remap(const std::vector<quint32>& to) {
        for (quint32& v : mValues)
            if (v != kEmpty)
                v = to[v];
    }

private:
    static constexpr quint32 kEmpty = 0xFFFFFFFF;
    void grow() {
        std::vector<InlineKey> keys = std::move(mKeys);
        std::vector<quint32> values = std::move(mValues);
        reserve(std::max<std::size_t>(16, keys.size()));
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (values[i] != kEmpty)
                insert(keys[i], values[i]);
    }
    std::vector<InlineKey> mKeys;
    std::vector<quint32> mValues;
    std::size_t mMask = 0;
    std::size_t mSize = 0;
};

} // namespace

// Fixed-size records in chunks, so that growing never copies what is stored.
struct MemTable::Storage {
    int recordSize;
    std::vector<std::unique_ptr<char[]>> chunks;
    std::vector<TextPool> pools;

    Storage(int size, int poolCount) : recordSize(size), pools(poolCount) {}
    char* row(int rowId) {
        return chunks[rowId / kRowsPerChunk].get() +
               std::size_t(rowId % kRowsPerChunk) * recordSize;
    }
    const char* row(int rowId) const { return const_cast<Storage*>(this)->row(rowId); }
    char* appendRow(int rowId) {
        if (rowId % kRowsPerChunk == 0)
            chunks.emplace_back(new char[std::size_t(kRowsPerChunk) * recordSize]);
        return row(rowId);
    }
};

// The current sorted order as ranks: every distinct text of an index field gets its place in
// the collation order once, and rows are then sorted and searched on whole numbers.
struct MemTable::IndexState {
    struct FieldRanks {
        int field = -1;
        bool inlined = false;
        InlineMap inlineRanks;             // inline text -> rank
        std::vector<quint32> rankByPoolId; // shared text id -> rank (0: not ranked)
    };
    std::vector<FieldRanks> fields;
    std::vector<quint32> orderedKeys; // the ranks of the rows in the current order, flattened
    std::vector<int> pending;         // rows appended since the last build
    QHash<QString, int> pendingFirst; // joined key -> first such pending row
    int pendingHashed = 0;            // pending rows already in pendingFirst
    bool stale = false;               // the order must be built again
    mutable std::size_t finger = 0;   // where the last key search ended
};

MemTable::MemTable(QString name, std::vector<FieldDef> fields)
    : mName(std::move(name)), mFields(std::move(fields)), mLayout(std::make_unique<Layout>()) {
    mLayout->nullBytes = int((mFields.size() + 7) / 8);
    int offset = mLayout->nullBytes;
    for (const FieldDef& f : mFields) {
        mLayout->offset.push_back(offset);
        bool inlined = false;
        switch (f.type) {
        case FieldType::Integer:
        case FieldType::Date:
            offset += 4;
            break;
        case FieldType::Currency:
            offset += 8;
            break;
        case FieldType::Boolean:
            offset += 1;
            break;
        case FieldType::Text:
            inlined = f.width > 0 && f.width <= kInlineTextWidth;
            offset += inlined ? 1 + f.width : 4;
            break;
        }
        mLayout->inlineText.push_back(inlined);
        mLayout->pool.push_back(f.type == FieldType::Text && !inlined ? mLayout->poolCount++ : -1);
    }
    mLayout->recordSize = offset;
    mBuffer.resize(offset);
    mCollation = std::make_unique<CollationKeys>();
}

MemTable::~MemTable() = default;

int MemTable::fieldIndex(const QString& name) const {
    for (std::size_t i = 0; i < mFields.size(); ++i)
        if (mFields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

bool MemTable::isDateField(int field) const {
    requireField(field);
    return mFields[field].type == FieldType::Date;
}

namespace {
// The throws stay out of line so that the checks inline into every setter and getter.
[[noreturn, gnu::cold, gnu::noinline]] void throwFieldOutOfRange(int field) {
    throw ZelmaError(QStringLiteral("Field index out of range (%1)").arg(field));
}
[[noreturn, gnu::cold, gnu::noinline]] void throwClosed() {
    throw ZelmaError(closedDatasetMessage());
}
[[noreturn, gnu::cold, gnu::noinline]] void throwNotEditing() {
    throw ZelmaError(QStringLiteral("Dataset not in edit or insert mode"));
}
} // namespace

void MemTable::requireField(int field) const {
    if (field < 0 || field >= int(mFields.size())) [[unlikely]]
        throwFieldOutOfRange(field);
}

void MemTable::requireOpen() const {
    if (!isOpen()) [[unlikely]]
        throwClosed();
}

void MemTable::requireEditing() const {
    requireOpen();
    if (!isEditing()) [[unlikely]]
        throwNotEditing();
}

void MemTable::open() {
    if (isOpen())
        return;
    mStorage = std::make_unique<Storage>(mLayout->recordSize, mLayout->poolCount);
    const QString point = QLocale().decimalPoint();
    mDecimalPoint = point.isEmpty() ? QChar(u'.') : point.front();
    mRowCount = 0;
    mOrder.clear();
    mView.clear();
    mState = State::Browse;
    if (!mIndexFieldNames.isEmpty())
        setIndexFieldNames(mIndexFieldNames);
    mPos = -1;
    mEof = true;
    notifyLayout();
}

void MemTable::close() {
    if (!isOpen())
        return;
    mState = State::Inactive;
    mStorage.reset();
    mRowCount = 0;
    mOrder.clear();
    mOrder.shrink_to_fit();
    mView.clear();
    mView.shrink_to_fit();
    if (mIndex) {
        auto fresh = std::make_unique<IndexState>();
        for (const IndexState::FieldRanks& fr : mIndex->fields) {
            IndexState::FieldRanks ranks;
            ranks.field = fr.field;
            ranks.inlined = fr.inlined;
            fresh->fields.push_back(std::move(ranks));
        }
        fresh->stale = true;
        mIndex = std::move(fresh);
    }
    mEditRow = -1;
    mPos = -1;
    mEof = true;
    notifyLayout();
}

void MemTable::initBuffer() {
    std::fill(mBuffer.begin(), mBuffer.end(), 0);
    // Every field starts null; declared defaults are applied on top.
    std::memset(mBuffer.data(), 0xFF, mLayout->nullBytes);
    for (std::size_t i = 0; i < mFields.size(); ++i) {
        const FieldDef& f = mFields[i];
        if (f.boolDefault)
            setBool(int(i), *f.boolDefault);
        else if (f.intDefault)
            setInt(int(i), *f.intDefault);
    }
}

void MemTable::append() {
    requireOpen();
    if (isEditing())
        post();
    mState = State::Insert;
    mEditRow = -1;
    initBuffer();
}

void MemTable::edit() {
    requireOpen();
    if (isEditing())
        return;
    const int row = currentRowId();
    if (row < 0)
        throw ZelmaError(QStringLiteral("Cannot modify an empty dataset"));
    std::memcpy(mBuffer.data(), mStorage->row(row), mLayout->recordSize);
    mEditRow = row;
    mState = State::Edit;
}

void MemTable::post() {
    requireEditing();
    if (mState == State::Insert) {
        const int row = mRowCount++;
        std::memcpy(mStorage->appendRow(row), mBuffer.data(), mLayout->recordSize);
        mState = State::Browse;
        if (mIndex && !mIndexFieldNames.isEmpty()) {
            // Kept aside until a walk needs the merged order; key searches see it at once.
            mIndex->pending.push_back(row);
            mViewDirty = true;
            mPos = -1;
            mEof = false;
            mEditRow = row;
        } else {
            mOrder.push_back(row);
            if (!mFiltered || !mFilter) {
                mPos = int(mOrder.size()) - 1;
            } else if (mFilter(*this, row)) {
                mView.push_back(row);
                mPos = int(mView.size()) - 1;
            }
            mEof = false;
            mEditRow = row;
        }
        notifyLayout();
        return;
    }
    const int row = mEditRow;
    char* stored = mStorage->row(row);
    if (mIndex && !mIndexFieldNames.isEmpty()) {
        // A changed key moves the row: the order is built again before it is next needed.
        for (const IndexState::FieldRanks& fr : mIndex->fields) {
            const int f = fr.field;
            const int off = mLayout->offset[f];
            const int size = mLayout->inlineText[f] ? 1 + mFields[f].width : 4;
            const bool nullChanged = ((stored[f / 8] ^ mBuffer[f / 8]) >> (f % 8)) & 1;
            if (nullChanged || std::memcmp(stored + off, mBuffer.data() + off, size) != 0) {
                mIndex->stale = true;
                mViewDirty = true;
            }
        }
    }
    std::memcpy(stored, mBuffer.data(), mLayout->recordSize);
    mState = State::Browse;
    notifyRow(row);
}

void MemTable::cancel() {
    if (!isEditing())
        return;
    mState = State::Browse;
    if (mEditRow < 0 && mPos < 0 && !view().empty())
        mPos = 0;
}

void MemTable::disableControls() {
    ++mDisableCount;
}

void MemTable::enableControls() {
    if (mDisableCount > 0 && --mDisableCount == 0) {
        mPendingLayout = false;
        emit layoutReset();
    }
}

void MemTable::notifyLayout() {
    if (mDisableCount > 0)
        mPendingLayout = true;
    else
        emit layoutReset();
}

void MemTable::notifyRow(int rowId) {
    if (mDisableCount > 0)
        mPendingLayout = true;
    else
        emit rowChanged(rowId);
}

void MemTable::appendRecord(std::initializer_list<FieldValue> values) {
    append();
    int field = 0;
    try {
        for (const FieldValue& v : values)
            setValue(field++, v);
    } catch (...) {
        cancel();
        throw;
    }
    post();
}

// ---- cursor --------------------------------------------------------------------------------

void MemTable::first() {
    requireOpen();
    if (isEditing())
        post();
    ensureIndexed();
    mPos = view().empty() ? -1 : 0;
    mEof = view().empty();
    mEditRow = -1;
}

void MemTable::next() {
    requireOpen();
    if (isEditing())
        post();
    const int current = currentRowId();
    ensureIndexed();
    if (mPos < 0 && current >= 0)
        placeCursor(current);
    if (mPos < 0) {
        mEof = true;
        return;
    }
    if (mPos + 1 < int(view().size()))
        ++mPos;
    else
        mEof = true;
    mEditRow = -1;
}

int MemTable::recordCount() const {
    if (!isOpen())
        return 0;
    ensureIndexed();
    return int(view().size());
}

int MemTable::currentRowId() const {
    if (!isOpen())
        return -1;
    if (mPos < 0)
        return mEditRow >= 0 && mEditRow < mRowCount ? mEditRow : -1;
    if (mViewDirty)
        return mEditRow >= 0 ? mEditRow : -1;
    return mPos < int(view().size()) ? view()[mPos] : -1;
}

void MemTable::placeCursor(int rowId) {
    const auto it = std::find(view().begin(), view().end(), rowId);
    mPos = it == view().end() ? -1 : int(it - view().begin());
}

void MemTable::moveToPosition(int viewPosition) {
    requireOpen();
    if (isEditing())
        post();
    ensureIndexed();
    if (viewPosition < 0 || viewPosition >= int(view().size()))
        return;
    mPos = viewPosition;
    mEof = false;
    mEditRow = -1;
}

MemTable::Bookmark MemTable::bookmark() const {
    return currentRowId();
}

void MemTable::gotoBookmark(Bookmark mark) {
    requireOpen();
    if (isEditing())
        post();
    ensureIndexed();
    if (mark < 0)
        return;
    placeCursor(mark);
    if (mPos < 0)
        throw ZelmaError(QStringLiteral("Record not found"));
    mEof = false;
    mEditRow = -1;
}

int MemTable::rowIdAt(int viewPosition) const {
    if (!isOpen())
        return -1;
    ensureIndexed();
    return viewPosition >= 0 && viewPosition < int(view().size()) ? view()[viewPosition] : -1;
}

// ---- values --------------------------------------------------------------------------------

const char* MemTable::record(int rowId) const {
    if (!isOpen() || rowId < 0 || rowId >= mRowCount)
        throw ZelmaError(QStringLiteral("Record not found"));
    return mStorage->row(rowId);
}

const char* MemTable::currentRecord() const {
    requireOpen();
    if (isEditing())
        return mBuffer.data();
    const int row = currentRowId();
    if (row < 0)
        throw ZelmaError(QStringLiteral("No current record"));
    return mStorage->row(row);
}

char* MemTable::buffer() {
    requireEditing();
    return mBuffer.data();
}

namespace {
bool nullBit(const char* rec, int field) {
    return (rec[field / 8] >> (field % 8)) & 1;
}
void setNullBit(char* rec, int field, bool on) {
    if (on)
        rec[field / 8] = char(rec[field / 8] | (1 << (field % 8)));
    else
        rec[field / 8] = char(rec[field / 8] & ~(1 << (field % 8)));
}
} // namespace

bool MemTable::isNull(int field) const {
    requireField(field);
    return nullBit(currentRecord(), field);
}

bool MemTable::isNullAt(int rowId, int field) const {
    requireField(field);
    return nullBit(record(rowId), field);
}

int MemTable::asInt(int field) const {
    requireField(field);
    const char* rec = currentRecord();
    return nullBit(rec, field) ? 0 : readAs<qint32>(rec + mLayout->offset[field]);
}

int MemTable::intAt(int rowId, int field) const {
    requireField(field);
    const char* rec = record(rowId);
    return nullBit(rec, field) ? 0 : readAs<qint32>(rec + mLayout->offset[field]);
}

namespace {
QString readText(const char* rec, int offset, bool inlined, const TextPool* pool) {
    if (inlined) {
        const auto length = static_cast<unsigned char>(rec[offset]);
        return FromAnsi(rec + offset + 1, length);
    }
    return pool->texts[readAs<quint32>(rec + offset)];
}
} // namespace

#define READ_TEXT(rec, f)                                                                          \
    readText(rec, mLayout->offset[f], mLayout->inlineText[f],                                      \
             mLayout->pool[f] >= 0 ? &mStorage->pools[mLayout->pool[f]] : nullptr)

QString MemTable::asText(int field) const {
    requireField(field);
    const char* rec = currentRecord();
    if (nullBit(rec, field))
        return {};
    if (mFields[field].type != FieldType::Text)
        return displayTextAt(currentRowId(), field);
    return READ_TEXT(rec, field);
}

QString MemTable::textAt(int rowId, int field) const {
    requireField(field);
    const char* rec = record(rowId);
    if (nullBit(rec, field))
        return {};
    if (mFields[field].type != FieldType::Text)
        return displayTextAt(rowId, field);
    return READ_TEXT(rec, field);
}

QDate MemTable::asDate(int field) const {
    requireField(field);
    const char* rec = currentRecord();
    return nullBit(rec, field) ? QDate()
                               : kSerialEpoch.addDays(readAs<qint32>(rec + mLayout->offset[field]));
}

QDate MemTable::dateAt(int rowId, int field) const {
    requireField(field);
    const char* rec = record(rowId);
    return nullBit(rec, field) ? QDate()
                               : kSerialEpoch.addDays(readAs<qint32>(rec + mLayout->offset[field]));
}

Currency MemTable::asCurrency(int field) const {
    requireField(field);
    const char* rec = currentRecord();
    return nullBit(rec, field) ? Currency{}
                               : Currency{readAs<qint64>(rec + mLayout->offset[field])};
}

Currency MemTable::currencyAt(int rowId, int field) const {
    requireField(field);
    const char* rec = record(rowId);
    return nullBit(rec, field) ? Currency{}
                               : Currency{readAs<qint64>(rec + mLayout->offset[field])};
}

bool MemTable::asBool(int field) const {
    requireField(field);
    const char* rec = currentRecord();
    return !nullBit(rec, field) && rec[mLayout->offset[field]] != 0;
}

bool MemTable::boolAt(int rowId, int field) const {
    requireField(field);
    const char* rec = record(rowId);
    return !nullBit(rec, field) && rec[mLayout->offset[field]] != 0;
}

void MemTable::setNull(int field) {
    requireField(field);
    setNullBit(buffer(), field, true);
}

void MemTable::setInt(int field, int value) {
    requireField(field);
    char* rec = buffer();
    switch (mFields[field].type) {
    case FieldType::Integer:
    case FieldType::Date:
        writeAs<qint32>(rec + mLayout->offset[field], value);
        break;
    case FieldType::Currency:
        writeAs<qint64>(rec + mLayout->offset[field], qint64(value) * 10000);
        break;
    case FieldType::Boolean:
        rec[mLayout->offset[field]] = value != 0;
        break;
    case FieldType::Text:
        setString(field, QString::number(value));
        return;
    }
    setNullBit(rec, field, false);
}

void MemTable::setString(int field, const QString& value) {
    requireField(field);
    if (mFields[field].type != FieldType::Text) {
        setText(field, value);
        return;
    }
    writeText(buffer(), field, value);
}

// The field keeps single-byte text of at most its width.
void MemTable::writeText(char* rec, int field, QStringView text) {
    const FieldDef& f = mFields[field];
    if (f.width > 0 && text.size() > f.width)
        text = text.left(f.width);
    const int off = mLayout->offset[field];
    if (mLayout->inlineText[field]) {
        rec[off] = char(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            rec[off + 1 + i] = u < 0x80 ? char(u) : char(CharToAnsi(text[i]));
        }
    } else {
        // Characters outside the code page are stored as the code page has them.
        bool plain = true;
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u >= 0x80 && !(u >= 0xA0 && u < 0x100) && AnsiToChar(CharToAnsi(c)) != c) {
                plain = false;
                break;
            }
        }
        TextPool& pool = mStorage->pools[mLayout->pool[field]];
        const quint32 id =
            plain ? pool.intern(text) : pool.intern(FromAnsi(ToAnsi(text.toString())));
        writeAs<quint32>(rec + off, id);
    }
    setNullBit(rec, field, false);
}

void MemTable::setQDate(int field, QDate value) {
    requireField(field);
    if (!value.isValid()) {
        setNull(field);
        return;
    }
    setInt(field, int(kSerialEpoch.daysTo(value)));
}

void MemTable::setDate(int field, double serialDays) {
    requireField(field);
    if (!std::isfinite(serialDays) || serialDays < kMinSerial || serialDays >= kMaxSerial + 1)
        throw ZelmaError(QStringLiteral("'%1' is not a valid date").arg(serialDays));
    // A date field keeps whole days.
    setInt(field, int(std::trunc(serialDays)));
}

void MemTable::setCurrency(int field, Currency value) {
    requireField(field);
    char* rec = buffer();
    if (mFields[field].type != FieldType::Currency) {
        setInt(field, int(value.units / 10000));
        return;
    }
    writeAs<qint64>(rec + mLayout->offset[field], value.units);
    setNullBit(rec, field, false);
}

void MemTable::setBool(int field, bool value) {
    setInt(field, value ? 1 : 0);
}

void MemTable::setValue(int field, const FieldValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                setNull(field);
            else if constexpr (std::is_same_v<T, int>)
                setInt(field, v);
            else if constexpr (std::is_same_v<T, QString>)
                setString(field, v);
            else if constexpr (std::is_same_v<T, QDate>)
                setQDate(field, v);
            else if constexpr (std::is_same_v<T, Currency>)
                setCurrency(field, v);
            else
                setBool(field, v);
        },
        value);
}

namespace {

// Plain decimal text: an optional minus, digits, and optionally the decimal separator and more
// digits. Such texts, which is what the server sends, are read here without the locale.
struct PlainNumber {
    bool negative = false;
    quint64 whole = 0;
    int wholeDigits = 0;
    quint64 fraction = 0; // the first four decimals
    int fractionDigits = 0;
};

std::optional<PlainNumber> parsePlain(QStringView text, QChar point) {
    PlainNumber n;
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'-') {
        n.negative = true;
        ++i;
    }
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 0x80; ++i) {
        if (++n.wholeDigits > 15)
            return std::nullopt;
        n.whole = n.whole * 10 + (text[i].unicode() - u'0');
    }
    if (n.wholeDigits == 0)
        return std::nullopt;
    if (i < text.size() && text[i] == point) {
        ++i;
        for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 0x80; ++i) {
            if (++n.fractionDigits <= 4)
                n.fraction = n.fraction * 10 + (text[i].unicode() - u'0');
        }
        if (n.fractionDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    return n;
}

} // namespace

// The field's own conversion of a text: numbers in the locale's format; an empty text leaves
// a non-text field null.
void MemTable::setText(int field, QStringView text) {
    requireField(field);
    const FieldDef& f = mFields[field];
    if (f.type == FieldType::Text) {
        writeText(buffer(), field, text);
        return;
    }
    if (text.isEmpty()) {
        setNull(field);
        return;
    }
    const std::optional<PlainNumber> plain = parsePlain(text, mDecimalPoint);
    // Only texts that are not plain numbers need the locale; making one costs a lock.
    bool ok = false;
    switch (f.type) {
    case FieldType::Integer: {
        if (plain && plain->fractionDigits == 0 && plain->wholeDigits <= 9) {
            setInt(field, plain->negative ? -int(plain->whole) : int(plain->whole));
            return;
        }
        const int value = QLocale().toInt(text, &ok);
        if (!ok)
            throw ZelmaError(
                QStringLiteral("'%1' is not a valid integer value").arg(text.toString()));
        setInt(field, value);
        return;
    }
    case FieldType::Currency:
        if (plain && plain->fractionDigits <= 4 && plain->wholeDigits <= 14) {
            qint64 units = qint64(plain->whole) * 10000;
            qint64 fraction = qint64(plain->fraction);
            for (int d = plain->fractionDigits; d < 4; ++d)
                fraction *= 10;
            units += fraction;
            setCurrency(field, Currency{plain->negative ? -units : units});
            return;
        }
        [[fallthrough]];
    case FieldType::Date: {
        if (f.type == FieldType::Date && plain && plain->wholeDigits <= 7) {
            // A date keeps whole days: the fraction (the time of day) goes.
            setDate(field, plain->negative ? -double(plain->whole) : double(plain->whole));
            return;
        }
        const double value = QLocale().toDouble(text, &ok);
        if (!ok)
            throw ZelmaError(
                QStringLiteral("'%1' is not a valid floating point value").arg(text.toString()));
        if (f.type == FieldType::Date)
            setDate(field, value);
        else
            setCurrency(field, Currency::fromDouble(value));
        return;
    }
    case FieldType::Boolean: {
        const QString t = text.trimmed().toString().toLower();
        if (t == u"true" || t == u"t" || t == u"1")
            setBool(field, true);
        else if (t == u"false" || t == u"f" || t == u"0")
            setBool(field, false);
        else
            throw ZelmaError(
                QStringLiteral("'%1' is not a valid boolean value").arg(text.toString()));
        return;
    }
    case FieldType::Text:
        break;
    }
}

// ---- index ---------------------------------------------------------------------------------

void MemTable::addIndex(const QString& indexName, const QString& fieldNames) {
    mIndexNames.removeAll(indexName);
    mIndexNames.append(indexName);
    mIndexFields = fieldNames;
}

void MemTable::deleteIndexes() {
    mIndexNames.clear();
    mIndexFields.clear();
    setIndexFieldNames(QString());
}

void MemTable::setIndexFieldNames(const QString& fieldNames) {
    if (isEditing())
        post();
    mIndexFieldNames = fieldNames;
    mIndex.reset();
    if (!fieldNames.isEmpty()) {
        mIndex = std::make_unique<IndexState>();
        for (const QString& name : fieldNames.split(u';')) {
            const int f = fieldIndex(name.trimmed());
            if (f < 0 || mFields[f].type != FieldType::Text)
                throw ZelmaError(QStringLiteral("Field '%1' not found").arg(name.trimmed()));
            IndexState::FieldRanks ranks;
            ranks.field = f;
            ranks.inlined = mLayout->inlineText[f];
            mIndex->fields.push_back(std::move(ranks));
        }
        mIndex->stale = true;
    }
    if (!isOpen())
        return;
    const int current = currentRowId();
    if (!mIndex) {
        mOrder.resize(mRowCount);
        for (int i = 0; i < mRowCount; ++i)
            mOrder[i] = i;
    }
    mViewDirty = true;
    ensureIndexed();
    if (current >= 0)
        placeCursor(current);
    notifyLayout();
}

namespace {
InlineKey inlineKeyOf(const char* rec, int offset) {
    InlineKey key;
    const auto length = static_cast<unsigned char>(rec[offset]);
    std::memcpy(key.bytes.data(), rec + offset, 1 + length);
    return key;
}
} // namespace

// Ranks every distinct text of each index field in the collation order, then sorts the rows on
// their ranks. Collation sort keys are made once per distinct text, not per comparison.
void MemTable::buildIndex() const {
    IndexState& ix = *mIndex;
    const int n = mRowCount;
    const std::size_t k = ix.fields.size();
    // What the last build left goes first, so that the old and the new never add up.
    ix.orderedKeys = {};
    for (IndexState::FieldRanks& fr : ix.fields) {
        fr.inlineRanks = InlineMap();
        fr.rankByPoolId = {};
    }
    std::vector<quint32> rowRanks(std::size_t(n) * k, 0);
    for (std::size_t fi = 0; fi < k; ++fi) {
        IndexState::FieldRanks& fr = ix.fields[fi];
        const int f = fr.field;
        const int offset = mLayout->offset[f];
        // Distinct texts, numbered as first met; a row keeps its text's number + 1 (0: null).
        // An inline text is read from the first row that holds it, a pooled one by its id: no
        // copies.
        std::vector<int> firstRow;
        std::vector<quint32> pooledIds;
        std::vector<quint32> rowValue(n, 0);
        InlineMap distinct;
        std::vector<quint32> numberOfId;
        const TextPool* pool = fr.inlined ? nullptr : &mStorage->pools[mLayout->pool[f]];
        if (fr.inlined) {
            distinct.reserve(1024);
            for (int r = 0; r < n; ++r) {
                const char* rec = mStorage->row(r);
                if (nullBit(rec, f))
                    continue;
                const InlineKey key = inlineKeyOf(rec, offset);
                const quint32 number = distinct.insert(key, quint32(firstRow.size()));
                if (number == firstRow.size())
                    firstRow.push_back(r);
                rowValue[r] = number + 1;
            }
        } else {
            numberOfId.assign(pool->texts.size(), 0);
            for (int r = 0; r < n; ++r) {
                const char* rec = mStorage->row(r);
                if (nullBit(rec, f))
                    continue;
                const quint32 id = readAs<quint32>(rec + offset);
                if (numberOfId[id] == 0) {
                    pooledIds.push_back(id);
                    numberOfId[id] = quint32(pooledIds.size());
                }
                rowValue[r] = numberOfId[id];
            }
        }
        const std::size_t count = fr.inlined ? firstRow.size() : pooledIds.size();
        const CollationKeys::Ranking ranking =
            mCollation->rank(count, [&](std::size_t i, QString& scratch) -> QStringView {
                if (!fr.inlined)
                    return pool->texts[pooledIds[i]];
                const char* rec = mStorage->row(firstRow[i]) + offset;
                scratch = FromAnsi(rec + 1, static_cast<unsigned char>(rec[0]));
                return scratch;
            });
        std::vector<quint32> rankOfNumber(count);
        quint32 rank = 0;
        for (std::size_t i = 0; i < ranking.order.size(); ++i) {
            // Texts equal under the collation share a rank: they are the same key.
            if (!ranking.sameAsPrevious[i])
                ++rank;
            rankOfNumber[ranking.order[i]] = rank;
        }
        // What a key search needs: the rank of an exact text. The map of distinct texts
        // becomes it, numbers turned into ranks.
        if (fr.inlined) {
            distinct.remap(rankOfNumber);
            fr.inlineRanks = std::move(distinct);
        } else {
            fr.rankByPoolId.assign(pool->texts.size(), 0);
            for (std::size_t id = 0; id < numberOfId.size(); ++id)
                if (numberOfId[id] != 0)
                    fr.rankByPoolId[id] = rankOfNumber[numberOfId[id] - 1];
        }
        for (int r = 0; r < n; ++r)
            rowRanks[std::size_t(r) * k + fi] = rowValue[r] ? rankOfNumber[rowValue[r] - 1] : 0;
    }
    mOrder.resize(n);
    for (int i = 0; i < n; ++i)
        mOrder[i] = i;
    std::sort(mOrder.begin(), mOrder.end(), [&](int a, int b) {
        const quint32* ka = &rowRanks[std::size_t(a) * k];
        const quint32* kb = &rowRanks[std::size_t(b) * k];
        for (std::size_t i = 0; i < k; ++i)
            if (ka[i] != kb[i])
                return ka[i] < kb[i];
        return a < b; // rows of one key keep the order they were added in
    });
    // The keys again, now in the order's sequence, so that a search reads them in a row.
    ix.orderedKeys.resize(std::size_t(n) * k);
    for (int i = 0; i < n; ++i)
        std::memcpy(&ix.orderedKeys[std::size_t(i) * k], &rowRanks[std::size_t(mOrder[i]) * k],
                    k * sizeof(quint32));
    ix.pending.clear();
    ix.pendingFirst.clear();
    ix.pendingHashed = 0;
    ix.stale = false;
    mViewDirty = true;
}

void MemTable::ensureIndexed() const {
    auto* self = const_cast<MemTable*>(this);
    const int current = currentRowId();
    if (mIndex && (mIndex->stale || !mIndex->pending.empty()))
        buildIndex();
    if (mViewDirty) {
        self->rebuildView();
        if (current >= 0)
            self->placeCursor(current);
    }
}

void MemTable::rebuildView() {
    mViewDirty = false;
    mView.clear();
    if (mFiltered && mFilter) {
        // The filter reads the records in storage order, which the cache likes far better than
        // the index's order; the rows that pass are then taken in the current order.
        std::vector<bool> passes(std::size_t(mRowCount), false);
        std::size_t count = 0;
        for (int row = 0; row < mRowCount; ++row) {
            if (mFilter(*this, row)) {
                passes[std::size_t(row)] = true;
                ++count;
            }
        }
        mView.reserve(count);
        for (int row : mOrder)
            if (passes[std::size_t(row)])
                mView.push_back(row);
    }
    mView.shrink_to_fit();
    mPos = -1;
}

// Position in the current order of the first row with these ranks, or -1.
// Position in the current order of the first row with these ranks, or -1. The comparison
// searches for keys in their own sorted order, so the search starts where the last one ended
// and gallops from there: a few steps near the last find instead of a whole binary search.
int MemTable::findInOrder(const std::vector<quint32>& key) const {
    const IndexState& ix = *mIndex;
    const std::size_t k = ix.fields.size();
    const std::size_t n = mOrder.size();
    if (n == 0)
        return -1;
    auto before = [&](std::size_t position) {
        const quint32* at = &ix.orderedKeys[position * k];
        for (std::size_t i = 0; i < key.size(); ++i)
            if (at[i] != key[i])
                return at[i] < key[i];
        return false;
    };
    const std::size_t hint = std::min(ix.finger, n - 1);
    std::size_t low = 0;
    std::size_t high = n;
    if (before(hint)) {
        low = hint + 1;
        for (std::size_t step = 1;; step *= 2) {
            const std::size_t probe = hint + step;
            if (probe >= n)
                break;
            if (!before(probe)) {
                high = probe;
                break;
            }
            low = probe + 1;
        }
    } else {
        high = hint;
        for (std::size_t step = 1;; step *= 2) {
            if (step > hint)
                break;
            const std::size_t probe = hint - step;
            if (before(probe)) {
                low = probe + 1;
                break;
            }
            high = probe;
        }
    }
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (before(mid))
            low = mid + 1;
        else
            high = mid;
    }
    ix.finger = std::min(low, n - 1);
    if (low >= n)
        return -1;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (ix.orderedKeys[low * k + i] != key[i])
            return -1;
    return int(low);
}

bool MemTable::findKey(const QStringList& values) {
    std::vector<QStringView> views(values.begin(), values.end());
    return findKeyValues(views.data(), views.size());
}

bool MemTable::findKey(QStringView first, QStringView second) {
    const QStringView views[] = {first, second};
    return findKeyValues(views, 2);
}

bool MemTable::findKeyValues(const QStringView* values, std::size_t valueCount) {
    requireOpen();
    if (isEditing())
        post();
    if (!mIndex)
        throw ZelmaError(QStringLiteral("No index is current"));
    if (mIndex->stale)
        ensureIndexed();
    IndexState& ix = *mIndex;
    const std::size_t keyCount = std::min<std::size_t>(ix.fields.size(), valueCount);

    // Rows present at the last build: the ranks of the texts, then a binary search.
    std::vector<quint32> ranks;
    for (std::size_t fi = 0; fi < keyCount; ++fi) {
        const IndexState::FieldRanks& fr = ix.fields[fi];
        const int width = mFields[fr.field].width;
        // Stored keys were cut to the field's width; so is the one searched for.
        const QStringView text = width > 0 ? values[fi].left(width) : values[fi];
        std::optional<quint32> rank;
        if (fr.inlined) {
            InlineKey key;
            key.bytes[0] = char(text.size());
            for (qsizetype i = 0; i < text.size(); ++i)
                key.bytes[1 + i] = char(CharToAnsi(text[i]));
            rank = fr.inlineRanks.find(key);
        } else {
            const TextPool& pool = mStorage->pools[mLayout->pool[fr.field]];
            const std::optional<quint32> id = pool.find(text);
            if (id && *id < fr.rankByPoolId.size() && fr.rankByPoolId[*id] != 0)
                rank = fr.rankByPoolId[*id];
        }
        if (!rank)
            break;
        ranks.push_back(*rank);
    }
    if (ranks.size() == keyCount) {
        int position = findInOrder(ranks);
        if (position >= 0) {
            if (mViewDirty)
                rebuildView();
            const std::size_t k = ix.fields.size();
            // With the filter on, the first row of the key that the filter lets through.
            for (; position < int(mOrder.size()); ++position) {
                bool same = true;
                for (std::size_t i = 0; i < keyCount; ++i)
                    same = same && ix.orderedKeys[std::size_t(position) * k + i] == ranks[i];
                if (!same)
                    break;
                const int row = mOrder[position];
                if (!(mFiltered && mFilter)) {
                    mPos = position;
                    mEof = false;
                    mEditRow = -1;
                    return true;
                }
                if (mFilter(*this, row)) {
                    placeCursor(row);
                    mEof = false;
                    mEditRow = mPos < 0 ? row : -1;
                    return true;
                }
            }
        }
    }

    // Rows appended since: the first of them with exactly this key.
    if (!ix.pending.empty()) {
        auto joined = [&](int row) {
            QString key;
            for (std::size_t fi = 0; fi < keyCount; ++fi) {
                const int f = ix.fields[fi].field;
                key += nullBit(mStorage->row(row), f) ? QString(QChar(0xFFFF)) : textAt(row, f);
                key += QChar(0);
            }
            return key;
        };
        for (; ix.pendingHashed < int(ix.pending.size()); ++ix.pendingHashed) {
            const int row = ix.pending[ix.pendingHashed];
            const QString key = joined(row);
            if (!ix.pendingFirst.contains(key))
                ix.pendingFirst.insert(key, row);
        }
        QString wanted;
        for (std::size_t fi = 0; fi < keyCount; ++fi) {
            const int width = mFields[ix.fields[fi].field].width;
            wanted += (width > 0 ? values[fi].left(width) : values[fi]).toString();
            wanted += QChar(0);
        }
        auto it = ix.pendingFirst.constFind(wanted);
        if (it != ix.pendingFirst.constEnd()) {
            mPos = -1;
            mEditRow = it.value();
            mEof = false;
            return true;
        }
    }
    return false;
}

// ---- filter and display --------------------------------------------------------------------

void MemTable::setFiltered(bool on) {
    if (mFiltered == on)
        return;
    mFiltered = on;
    refresh();
}

void MemTable::refresh() {
    if (!isOpen())
        return;
    if (isEditing())
        post();
    const int current = currentRowId();
    ensureIndexed();
    rebuildView();
    if (current >= 0)
        placeCursor(current);
    if (mPos < 0 && !view().empty())
        mPos = 0;
    mEof = view().empty();
    mEditRow = -1;
    notifyLayout();
}

void MemTable::setDisplayFormat(int field, const QString& format) {
    requireField(field);
    mDisplayFormats.insert(field, format);
    notifyLayout();
}

QString MemTable::displayFormat(int field) const {
    return mDisplayFormats.value(field);
}

void MemTable::setGetTextHandler(int field, GetTextFunction handler) {
    requireField(field);
    mGetText.insert(field, std::move(handler));
}

namespace {
// Formats such as "#,##0.00": group separators when there is a comma, as many decimals as
// zeros after the point.
QString formatAmount(double value, const QString& format) {
    const QLocale locale;
    const int point = format.indexOf(u'.');
    int decimals = 0;
    if (point >= 0)
        for (int i = point + 1; i < format.size() && format[i] == u'0'; ++i)
            ++decimals;
    QString text = locale.toString(value, 'f', decimals);
    if (!format.contains(u','))
        text.remove(locale.groupSeparator());
    return text;
}
} // namespace

QString MemTable::displayTextAt(int rowId, int field) const {
    requireField(field);
    const FieldDef& f = mFields[field];
    if (f.type == FieldType::Integer && mGetText.contains(field))
        return mGetText.value(field)(*this, rowId, field);
    const char* rec = record(rowId);
    if (nullBit(rec, field))
        return {};
    switch (f.type) {
    case FieldType::Integer:
        return QString::number(intAt(rowId, field));
    case FieldType::Text:
        return textAt(rowId, field);
    case FieldType::Date:
        return QLocale().toString(dateAt(rowId, field), QLocale::ShortFormat);
    case FieldType::Currency: {
        const QString format = mDisplayFormats.value(field, QStringLiteral("#,##0.00"));
        return formatAmount(currencyAt(rowId, field).toDouble(), format);
    }
    case FieldType::Boolean:
        return boolAt(rowId, field) ? QStringLiteral("True") : QStringLiteral("False");
    }
    return {};
}
