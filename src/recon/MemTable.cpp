#include "recon/MemTable.h"

#include "link/TableStream.h"
#include "platform/AnsiCodePage.h"
#include "platform/Error.h"
#include "platform/Memory.h"
#include "recon/AmountText.h"
#include "recon/CollationKeys.h"
#include "recon/RankOrder.h"

#include <QLocale>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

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

using memtable_detail::InlineKey;

// Key parts that are not inline text: an inline text's first byte is its length, at most 15.
constexpr char kPooledMark = char(0xFF); // then the shared text's id
constexpr char kNullMark = char(0xFE);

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

// Open addressing from an inline text to a number; a fraction of the memory of a QHash. Filled
// up to five eighths: a million folios and the tenth more a comparison adds fit one size.
class InlineMap {
public:
    void reserve(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity * 5 < count * 8)
            capacity *= 2;
        mSlots.assign(capacity, Slot{});
        mMask = capacity - 1;
        mSize = 0;
    }
    // The value stored for the key, or the one given when it is new.
    quint32 insert(const InlineKey& key, quint32 value) {
        if ((mSize + 1) * 8 > mSlots.size() * 5)
            grow();
        std::size_t i = hashKey(key) & mMask;
        while (mSlots[i].value != kEmpty) {
            if (mSlots[i].key == key)
                return mSlots[i].value;
            i = (i + 1) & mMask;
        }
        mSlots[i] = {key, value};
        ++mSize;
        return value;
    }
    // Asks the memory for the key's first slot ahead of a find.
    void prefetch(const InlineKey& key) const {
        if (mSlots.empty())
            return;
        const Slot* slot = &mSlots[hashKey(key) & mMask];
        PrefetchRead(slot);
        PrefetchRead(reinterpret_cast<const char*>(slot + 1) - 1);
    }
    std::optional<quint32> find(const InlineKey& key) const {
        if (mSlots.empty())
            return std::nullopt;
        std::size_t i = hashKey(key) & mMask;
        while (mSlots[i].value != kEmpty) {
            if (mSlots[i].key == key)
                return mSlots[i].value;
            i = (i + 1) & mMask;
        }
        return std::nullopt;
    }
    template <typename F> void forEach(F f) const {
        for (const Slot& slot : mSlots)
            if (slot.value != kEmpty)
                f(slot.key, slot.value);
    }
    std::size_t size() const { return mSize; }
    // Every stored value v becomes to[v].
    void remap(const std::vector<quint32>& to) {
        for (Slot& slot : mSlots)
            if (slot.value != kEmpty)
                slot.value = to[slot.value];
    }

private:
    static constexpr quint32 kEmpty = 0xFFFFFFFF;
    // Key and value side by side: a find reads one place, not two.
    struct Slot {
        InlineKey key;
        quint32 value = kEmpty;
    };
    void grow() {
        std::vector<Slot> old = std::move(mSlots);
        reserve(std::max<std::size_t>(16, old.size()));
        for (const Slot& slot : old)
            if (slot.value != kEmpty)
                insert(slot.key, slot.value);
    }
    std::vector<Slot> mSlots;
    std::size_t mMask = 0;
    std::size_t mSize = 0;
};

} // namespace

// Fixed-size records in chunks, so that growing never copies what is stored. A chunk's pages
// are mapped in one go when it is made: touching them one by one as rows arrive costs a fault
// per page, which on a loaded or virtual machine is dearer than writing the rows.
struct MemTable::Storage {
    int recordSize;
    std::vector<PageBlock> chunks;
    std::vector<TextPool> pools;

    const quint64 serial = nextSerial();

    Storage(int size, int poolCount) : recordSize(size), pools(poolCount) {}
    static quint64 nextSerial() {
        static std::atomic<quint64> counter{0};
        return ++counter;
    }
    char* row(int rowId) {
        return chunks[rowId / kRowsPerChunk].get() +
               std::size_t(rowId % kRowsPerChunk) * recordSize;
    }
    const char* row(int rowId) const { return const_cast<Storage*>(this)->row(rowId); }
    // Where row rowId is to be written; its chunk is made when it is the first there.
    // A new chunk starts with every place holding the blank record: filled in one sweep, it
    // costs far less than readying each row's place as it comes.
    char* slot(int rowId, const std::vector<char>& blank) {
        if (std::size_t(rowId / kRowsPerChunk) >= chunks.size()) {
            const std::size_t bytes = std::size_t(kRowsPerChunk) * recordSize;
            chunks.push_back(AllocatePageBlock(bytes));
            for (char* place = chunks.back().get(); place < chunks.back().get() + bytes;
                 place += recordSize)
                std::memcpy(place, blank.data(), recordSize);
        }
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
        quint32 rankCount = 0;             // ranks run from 1 to this
    };
    std::vector<FieldRanks> fields;
    std::vector<quint32> orderedKeys; // the ranks of the rows in the current order, flattened
    std::vector<int> pending;         // rows appended since the last build
    std::unordered_map<std::string, int> pendingFirst; // stored key parts -> first such row
    int pendingHashed = 0;                             // pending rows already in pendingFirst
    bool stale = false;                                // the order must be built again
    bool sharedRanks = false;       // a rank stands for texts that differ but collate equal
    quint64 builds = 0;             // orders made so far: ranks change with each
    mutable std::size_t finger = 0; // where the last key search ended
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
    // A new row's starting values: every field null, the declared defaults on top.
    mBlank.assign(offset, 0);
    std::memset(mBlank.data(), 0xFF, mLayout->nullBytes);
    for (std::size_t i = 0; i < mFields.size(); ++i) {
        const FieldDef& f = mFields[i];
        if (f.boolDefault || f.intDefault)
            storeNumber(mBlank.data(), int(i), f.boolDefault ? int(*f.boolDefault) : *f.intDefault);
    }
    mCollation = std::make_unique<CollationKeys>();
}

MemTable::~MemTable() = default;

int MemTable::recordBytes() const {
    return mLayout->recordSize;
}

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
    mSlotWritten = false;
    mDecimalPoint = ClientDecimalSeparator();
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
    mEditRecord = nullptr;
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

void MemTable::append() {
    requireOpen();
    if (isEditing())
        post();
    mState = State::Insert;
    mEditRow = -1;
    // A new row is written where it will be kept: posting it then copies nothing.
    mEditRecord = mStorage->slot(mRowCount, mBlank);
    // A place is blank until an insert that was cancelled has written to it.
    if (mSlotWritten)
        std::memcpy(mEditRecord, mBlank.data(), mBlank.size());
    mSlotWritten = true;
}

void MemTable::edit() {
    requireOpen();
    if (isEditing())
        return;
    const int row = currentRowId();
    if (row < 0)
        throw ZelmaError(QStringLiteral("Cannot modify an empty dataset"));
    std::memcpy(mBuffer.data(), mStorage->row(row), mLayout->recordSize);
    mEditRecord = mBuffer.data();
    mEditRow = row;
    mState = State::Edit;
}

void MemTable::post() {
    requireEditing();
    if (mState == State::Insert) {
        const int row = mRowCount++;
        mSlotWritten = false; // the next place is still blank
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
    const int row = mAsideRow >= 0 ? mAsideRow : mEditRow;
    mAsideRow = -1;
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
    mAsideRow = -1;
    if (mEditRow < 0 && mPos < 0 && !view().empty())
        mPos = 0;
}

void MemTable::disableControls() {
    if (mDisableCount == 0)
        emit controlsSuspending();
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
    if (mState == State::Edit && mAsideRow >= 0)
        return mAsideRow;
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
        return mEditRecord;
    const int row = currentRowId();
    if (row < 0)
        throw ZelmaError(QStringLiteral("No current record"));
    return mStorage->row(row);
}

char* MemTable::buffer() {
    requireEditing();
    return mEditRecord;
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
    if (mFields[field].type == FieldType::Text) {
        setString(field, QString::number(value));
        return;
    }
    storeNumber(buffer(), field, value);
}

// A whole number into a field of any type but text, as that field keeps it.
void MemTable::storeNumber(char* rec, int field, int value) const {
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
        assert(false && "a text field takes no number");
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
        // Characters outside the code page are stored as the code page has them. Most texts
        // are plain ASCII, which one pass over all characters at once tells.
        char16_t any = 0;
        for (QChar c : text)
            any |= c.unicode();
        bool plain = true;
        for (QChar c : any < 0x80 ? QStringView() : text) {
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

[[noreturn]] void throwNotANumber(QStringView text, const char* kind) {
    throw ZelmaError(QStringLiteral("'%1' is not a valid %2 value")
                         .arg(text.toString(), QString::fromLatin1(kind)));
}

// Digits without their leading zeros (one zero stays for zero itself).
QStringView significant(QStringView digits) {
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.sliced(1);
    return digits;
}

qint64 digitsValue(QStringView digits) {
    qint64 value = 0;
    for (const QChar c : digits)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

// A plain number's count of ten-thousandths: exact, the fifth decimal on rounded to the nearest,
// halfway cases to even. Empty when it does not fit.
std::optional<qint64> tenThousandths(const PlainNumber& n) {
    const QStringView whole = significant(n.whole);
    // The largest count is 922337203685477.5807.
    if (whole.size() > 15)
        return std::nullopt;
    quint64 units = quint64(digitsValue(whole)) * 10000;
    quint64 scale = 1000;
    for (qsizetype i = 0; i < std::min<qsizetype>(n.fraction.size(), 4); ++i, scale /= 10)
        units += quint64(n.fraction[i].unicode() - u'0') * scale;
    if (n.fraction.size() > 4) {
        const QStringView rest = n.fraction.sliced(4);
        const bool pastHalf =
            std::any_of(rest.begin() + 1, rest.end(), [](QChar c) { return c != u'0'; });
        const int first = rest.front().unicode() - u'0';
        if (first > 5 || (first == 5 && (pastHalf || units % 2 == 1)))
            ++units;
    }
    const quint64 limit = quint64(std::numeric_limits<qint64>::max());
    if (units > limit)
        return std::nullopt;
    return n.negative ? -qint64(units) : qint64(units);
}

} // namespace

// The field's own conversion of a text: numbers only as plain numbers with the client's decimal
// separator (nothing that could be read as another number); an empty text leaves a non-text
// field null.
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
    switch (f.type) {
    case FieldType::Integer: {
        const std::optional<PlainNumber> n = ParsePlainNumber(text, mDecimalPoint);
        const QStringView whole = n ? significant(n->whole) : QStringView();
        if (!n || !n->fraction.isEmpty() || whole.size() > 10)
            throwNotANumber(text, "integer");
        const qint64 value = n->negative ? -digitsValue(whole) : digitsValue(whole);
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            throwNotANumber(text, "integer");
        setInt(field, int(value));
        return;
    }
    case FieldType::Currency: {
        const std::optional<PlainNumber> n = ParsePlainNumber(text, mDecimalPoint);
        if (!n)
            throwNotANumber(text, "floating point");
        const std::optional<qint64> units = tenThousandths(*n);
        if (!units)
            throw ZelmaError(QStringLiteral("Currency value out of range"));
        setCurrency(field, Currency{*units});
        return;
    }
    case FieldType::Date: {
        // A date keeps whole days: the fraction (the time of day) goes.
        const std::optional<double> days = ReadFloat(text, mDecimalPoint);
        if (!days)
            throwNotANumber(text, "floating point");
        setDate(field, *days);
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
    ix.sharedRanks = false;
    for (IndexState::FieldRanks& fr : ix.fields) {
        fr.inlineRanks = InlineMap();
        fr.rankByPoolId = {};
    }
    std::vector<quint32> rowRanks(std::size_t(n) * k, 0);
    for (std::size_t fi = 0; fi < k; ++fi) {
        IndexState::FieldRanks& fr = ix.fields[fi];
        const int f = fr.field;
        const int offset = mLayout->offset[f];
        // Distinct texts, numbered as first met; a row keeps its text's number + 1 (0: null)
        // where its rank goes later.
        // An inline text is read from the first row that holds it, a pooled one by its id: no
        // copies.
        std::vector<int> firstRow;
        std::vector<quint32> pooledIds;
        InlineMap distinct;
        std::vector<quint32> numberOfId;
        const TextPool* pool = fr.inlined ? nullptr : &mStorage->pools[mLayout->pool[f]];
        if (fr.inlined) {
            // Folios are nearly all distinct, concept names few: the map is made the size the
            // first rows suggest rather than grown step by step through a million.
            InlineMap sample;
            const int probe = std::min(n, 1024);
            for (int r = 0; r < probe; ++r)
                if (const char* rec = mStorage->row(r); !nullBit(rec, f))
                    sample.insert(inlineKeyOf(rec, offset), 0);
            distinct.reserve(sample.size() * 2 > std::size_t(probe) ? std::size_t(n) : 1024);
            for (int r = 0; r < n; ++r) {
                const char* rec = mStorage->row(r);
                if (nullBit(rec, f))
                    continue;
                const InlineKey key = inlineKeyOf(rec, offset);
                const quint32 number = distinct.insert(key, quint32(firstRow.size()));
                if (number == firstRow.size())
                    firstRow.push_back(r);
                rowRanks[std::size_t(r) * k + fi] = number + 1;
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
                rowRanks[std::size_t(r) * k + fi] = numberOfId[id];
            }
        }
        const std::size_t count = fr.inlined ? firstRow.size() : pooledIds.size();
        const CollationKeys::Ranking ranking =
            mCollation->rank(count, [&](std::size_t i, QString&) -> CollationKeys::Text {
                if (!fr.inlined)
                    return QStringView(pool->texts[pooledIds[i]]);
                const char* rec = mStorage->row(firstRow[i]) + offset;
                return {rec + 1, static_cast<unsigned char>(rec[0])};
            });
        std::vector<quint32> rankOfNumber(count);
        quint32 rank = 0;
        for (std::size_t i = 0; i < ranking.order.size(); ++i) {
            // Texts equal under the collation share a rank: they are the same key.
            if (!ranking.sameAsPrevious[i])
                ++rank;
            else
                ix.sharedRanks = true;
            rankOfNumber[ranking.order[i]] = rank;
        }
        fr.rankCount = rank;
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
        for (int r = 0; r < n; ++r) {
            quint32& value = rowRanks[std::size_t(r) * k + fi];
            value = value ? rankOfNumber[value - 1] : 0;
        }
    }
    SortRowsByRanks(rowRanks, k, mOrder);
    // The keys again, now in the order's sequence, so that a search reads them in a row.
    ix.orderedKeys.resize(std::size_t(n) * k);
    for (int i = 0; i < n; ++i)
        std::memcpy(&ix.orderedKeys[std::size_t(i) * k], &rowRanks[std::size_t(mOrder[i]) * k],
                    k * sizeof(quint32));
    ix.pending.clear();
    ix.pendingFirst.clear();
    ix.pendingHashed = 0;
    ix.stale = false;
    ++ix.builds;
    mViewDirty = true;
}

// Rows appended since the last build join the order without ranking everything again: only the
// texts without a rank are placed among the ranked ones, mostly by a few comparisons each, and
// the new rows are merged into the order. The result is the order a whole build would make.
void MemTable::mergePending() const {
    IndexState& ix = *mIndex;
    const std::size_t k = ix.fields.size();
    const std::vector<int>& pending = ix.pending;
    const std::size_t p = pending.size();
    const std::size_t n = mOrder.size();
    std::vector<quint32> pendingRanks(p * k, 0);
    for (std::size_t fi = 0; fi < k; ++fi) {
        IndexState::FieldRanks& fr = ix.fields[fi];
        const int f = fr.field;
        const int offset = mLayout->offset[f];
        const TextPool* pool = fr.inlined ? nullptr : &mStorage->pools[mLayout->pool[f]];
        // The texts without a rank, each once, numbered as first met; a row keeps its text's
        // number + 1 (0: the text has a rank already, or the value is null).
        std::vector<int> newFirstRow;
        std::vector<quint32> newIds;
        InlineMap newNumbers;
        std::vector<quint32> numberOfId(pool ? pool->texts.size() : 0, 0);
        std::vector<quint32> rowNumber(p, 0);
        for (std::size_t i = 0; i < p; ++i) {
            const char* rec = mStorage->row(pending[i]);
            if (nullBit(rec, f))
                continue;
            if (fr.inlined) {
                const InlineKey key = inlineKeyOf(rec, offset);
                if (const std::optional<quint32> rank = fr.inlineRanks.find(key)) {
                    pendingRanks[i * k + fi] = *rank;
                    continue;
                }
                const quint32 number = newNumbers.insert(key, quint32(newFirstRow.size()));
                if (number == newFirstRow.size())
                    newFirstRow.push_back(pending[i]);
                rowNumber[i] = number + 1;
            } else {
                const quint32 id = readAs<quint32>(rec + offset);
                if (id < fr.rankByPoolId.size() && fr.rankByPoolId[id] != 0) {
                    pendingRanks[i * k + fi] = fr.rankByPoolId[id];
                    continue;
                }
                if (numberOfId[id] == 0) {
                    newIds.push_back(id);
                    numberOfId[id] = quint32(newIds.size());
                }
                rowNumber[i] = numberOfId[id];
            }
        }
        const std::size_t count = fr.inlined ? newFirstRow.size() : newIds.size();
        if (count == 0)
            continue;
        auto newText = [&](std::size_t i, QString&) -> CollationKeys::Text {
            if (!fr.inlined)
                return QStringView(pool->texts[newIds[i]]);
            const char* rec = mStorage->row(newFirstRow[i]) + offset;
            return {rec + 1, static_cast<unsigned char>(rec[0])};
        };
        const CollationKeys::Ranking ranking = mCollation->rank(count, newText);

        // One text of each rank there is, to place the new ones among.
        const quint32 rankCount = fr.rankCount;
        std::vector<InlineKey> rankedKey;
        std::vector<quint32> rankedId;
        if (fr.inlined) {
            rankedKey.resize(rankCount + 1);
            fr.inlineRanks.forEach([&](const InlineKey& key, quint32 r) { rankedKey[r] = key; });
        } else {
            rankedId.resize(rankCount + 1);
            for (std::size_t id = 0; id < fr.rankByPoolId.size(); ++id)
                if (fr.rankByPoolId[id] != 0)
                    rankedId[fr.rankByPoolId[id]] = quint32(id);
        }
        QString rankedScratch;
        auto rankedText = [&](quint32 r) -> QStringView {
            if (!fr.inlined)
                return pool->texts[rankedId[r]];
            const InlineKey& key = rankedKey[r];
            rankedScratch =
                FromAnsi(key.bytes.data() + 1, static_cast<unsigned char>(key.bytes[0]));
            return rankedScratch;
        };

        // Each group of new texts equal under the collation either equals a rank there is or
        // goes just before one (rankCount + 1: after them all). Groups come in order, so each
        // search gallops on from where the last one ended.
        struct Group {
            quint32 at;
            bool equal;
        };
        std::vector<Group> groups;
        std::vector<quint32> groupOfNumber(count);
        quint32 at = 1;
        QString scratch;
        for (std::size_t i = 0; i < count; ++i) {
            const quint32 number = ranking.order[i];
            if (i > 0 && ranking.sameAsPrevious[i]) {
                groupOfNumber[number] = quint32(groups.size() - 1);
                ix.sharedRanks = true;
                continue;
            }
            const QStringView text = newText(number, scratch).view(scratch);
            auto before = [&](quint32 r) { return mCollation->compare(rankedText(r), text) < 0; };
            if (at <= rankCount && before(at)) {
                quint32 low = at + 1;
                quint32 high = rankCount + 1;
                for (quint32 step = 1;; step *= 2) {
                    const quint64 probe = quint64(at) + step;
                    if (probe > rankCount)
                        break;
                    if (!before(quint32(probe))) {
                        high = quint32(probe);
                        break;
                    }
                    low = quint32(probe) + 1;
                }
                while (low < high) {
                    const quint32 mid = low + (high - low) / 2;
                    if (before(mid))
                        low = mid + 1;
                    else
                        high = mid;
                }
                at = low;
            }
            const bool equal = at <= rankCount && mCollation->compare(rankedText(at), text) == 0;
            groups.push_back({at, equal});
            ix.sharedRanks = ix.sharedRanks || equal;
            groupOfNumber[number] = quint32(groups.size() - 1);
        }

        // Ranks again, the new groups in their places.
        std::vector<quint32> newRankOfOld(rankCount + 1, 0);
        std::vector<quint32> groupRank(groups.size());
        std::size_t g = 0;
        quint32 inserted = 0;
        for (quint32 r = 1; r <= rankCount + 1; ++r) {
            for (; g < groups.size() && groups[g].at == r; ++g) {
                if (!groups[g].equal)
                    groupRank[g] = r + inserted++;
            }
            if (r <= rankCount)
                newRankOfOld[r] = r + inserted;
        }
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (groups[i].equal)
                groupRank[i] = newRankOfOld[groups[i].at];
        fr.rankCount = rankCount + inserted;

        for (std::size_t position = 0; position < n; ++position) {
            quint32& r = ix.orderedKeys[position * k + fi];
            r = newRankOfOld[r];
        }
        if (fr.inlined) {
            fr.inlineRanks.remap(newRankOfOld);
            for (std::size_t number = 0; number < count; ++number)
                fr.inlineRanks.insert(inlineKeyOf(mStorage->row(newFirstRow[number]), offset),
                                      groupRank[groupOfNumber[number]]);
        } else {
            for (quint32& r : fr.rankByPoolId)
                r = newRankOfOld[r];
            fr.rankByPoolId.resize(pool->texts.size(), 0);
            for (std::size_t number = 0; number < count; ++number)
                fr.rankByPoolId[newIds[number]] = groupRank[groupOfNumber[number]];
        }
        for (std::size_t i = 0; i < p; ++i) {
            quint32& r = pendingRanks[i * k + fi];
            r = rowNumber[i] ? groupRank[groupOfNumber[rowNumber[i] - 1]] : newRankOfOld[r];
        }
    }

    // The new rows in key order, then merged with the old: on equal keys the old rows, added
    // earlier, come first, as a whole build would have them.
    std::vector<quint32> sorted(p);
    for (std::size_t i = 0; i < p; ++i)
        sorted[i] = quint32(i);
    auto keyLess = [k](const quint32* a, const quint32* b) {
        for (std::size_t i = 0; i < k; ++i)
            if (a[i] != b[i])
                return a[i] < b[i];
        return false;
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](quint32 a, quint32 b) {
        return keyLess(&pendingRanks[a * k], &pendingRanks[b * k]);
    });
    std::vector<int> order;
    order.reserve(n + p);
    std::vector<quint32> keys;
    keys.reserve((n + p) * k);
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < n || b < p) {
        const bool takeNew =
            a == n || (b < p && keyLess(&pendingRanks[sorted[b] * k], &ix.orderedKeys[a * k]));
        if (takeNew) {
            order.push_back(pending[sorted[b]]);
            keys.insert(keys.end(), &pendingRanks[sorted[b] * k], &pendingRanks[sorted[b] * k] + k);
            ++b;
        } else {
            order.push_back(mOrder[a]);
            keys.insert(keys.end(), &ix.orderedKeys[a * k], &ix.orderedKeys[a * k] + k);
            ++a;
        }
    }
    mOrder = std::move(order);
    ix.orderedKeys = std::move(keys);
    ix.pending.clear();
    ix.pendingFirst.clear();
    ix.pendingHashed = 0;
    ++ix.builds;
    mViewDirty = true;
}

void MemTable::ensureIndexed() const {
    auto* self = const_cast<MemTable*>(this);
    const int current = currentRowId();
    if (mIndex && mIndex->stale)
        buildIndex();
    else if (mIndex && !mIndex->pending.empty())
        mergePending();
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

// Position in the current order of the first row whose leading ranks are these, or -1. Key
// searches often come in their own sorted order, so the search starts where the last one ended
// and gallops from there: a few steps near the last find instead of a whole binary search.
int MemTable::findInOrder(const quint32* key, std::size_t count) const {
    const IndexState& ix = *mIndex;
    const std::size_t k = ix.fields.size();
    const std::size_t n = mOrder.size();
    if (n == 0)
        return -1;
    auto before = [&](std::size_t position) {
        const quint32* at = &ix.orderedKeys[position * k];
        for (std::size_t i = 0; i < count; ++i)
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
    for (std::size_t i = 0; i < count; ++i)
        if (ix.orderedKeys[low * k + i] != key[i])
            return -1;
    return int(low);
}

// A key field's value as a row holds it: what rows appended since the last build are found by.
InlineKey MemTable::storedKeyPart(const char* rec, int field) const {
    InlineKey part;
    if (nullBit(rec, field)) {
        part.bytes[0] = kNullMark;
    } else if (mLayout->inlineText[field]) {
        part = inlineKeyOf(rec, mLayout->offset[field]);
    } else {
        part.bytes[0] = kPooledMark;
        std::memcpy(part.bytes.data() + 1, rec + mLayout->offset[field], sizeof(quint32));
    }
    return part;
}

// What the index knows of a text of its fi-th field, already cut to the field's width.
MemTable::KeyLookup MemTable::lookupText(std::size_t fi, QStringView text) const {
    const IndexState::FieldRanks& fr = mIndex->fields[fi];
    KeyLookup found;
    if (fr.inlined) {
        found.part.bytes[0] = char(text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            found.part.bytes[1 + i] = char(CharToAnsi(text[i]));
        found.held = true;
        found.rank = fr.inlineRanks.find(found.part).value_or(0);
        return found;
    }
    const TextPool& pool = mStorage->pools[mLayout->pool[fr.field]];
    if (const std::optional<quint32> id = pool.find(text)) {
        found.part.bytes[0] = kPooledMark;
        std::memcpy(found.part.bytes.data() + 1, &*id, sizeof(quint32));
        found.held = true;
        found.rank = *id < fr.rankByPoolId.size() ? fr.rankByPoolId[*id] : 0;
    }
    return found;
}

// The first row appended since the last build whose leading key parts are these, or -1.
int MemTable::pendingRowFor(const InlineKey* parts, std::size_t count) const {
    IndexState& ix = *mIndex;
    const std::size_t k = ix.fields.size();
    if (count < k) {
        // A search on the leading fields only: rare, and the pending rows are few.
        for (const int row : ix.pending) {
            const char* rec = mStorage->row(row);
            std::size_t i = 0;
            while (i < count && storedKeyPart(rec, ix.fields[i].field) == parts[i])
                ++i;
            if (i == count)
                return row;
        }
        return -1;
    }
    auto joined = [k](const InlineKey* from) {
        return std::string(reinterpret_cast<const char*>(from), k * sizeof(InlineKey));
    };
    std::vector<InlineKey> rowParts(k);
    for (; ix.pendingHashed < int(ix.pending.size()); ++ix.pendingHashed) {
        const int row = ix.pending[ix.pendingHashed];
        for (std::size_t i = 0; i < k; ++i)
            rowParts[i] = storedKeyPart(mStorage->row(row), ix.fields[i].field);
        ix.pendingFirst.emplace(joined(rowParts.data()), row); // keeps the first
    }
    const auto it = ix.pendingFirst.find(joined(parts));
    return it == ix.pendingFirst.end() ? -1 : it->second;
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
    QVarLengthArray<quint32, 4> ranks(qsizetype(keyCount), 0);
    QVarLengthArray<InlineKey, 4> parts(static_cast<qsizetype>(keyCount));
    bool ranked = true;
    bool held = true;
    for (std::size_t fi = 0; fi < keyCount; ++fi) {
        const int width = mFields[ix.fields[fi].field].width;
        // Stored keys were cut to the field's width; so is the one searched for.
        const KeyLookup found = lookupText(fi, width > 0 ? values[fi].left(width) : values[fi]);
        ranks[fi] = found.rank;
        parts[fi] = found.part;
        ranked = ranked && found.rank != 0;
        held = held && found.held;
    }

    // Rows present at the last build: a search of the order by ranks.
    if (ranked) {
        int position = findInOrder(ranks.data(), keyCount);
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
    if (held && !ix.pending.empty()) {
        if (const int row = pendingRowFor(parts.data(), keyCount); row >= 0) {
            mPos = -1;
            mEditRow = row;
            mEof = false;
            return true;
        }
    }
    return false;
}

// ---- work across tables --------------------------------------------------------------------

void MemTable::editRow(int rowId) {
    requireOpen();
    if (isEditing())
        post();
    std::memcpy(mBuffer.data(), record(rowId), mLayout->recordSize);
    mEditRecord = mBuffer.data();
    mAsideRow = rowId;
    mState = State::Edit;
}

void MemTable::copyFieldFrom(int field, const MemTable& from, int fromRowId, int fromField) {
    requireField(field);
    from.requireField(fromField);
    char* rec = buffer();
    const char* source = from.record(fromRowId);
    const FieldType type = from.mFields[fromField].type;
    if (nullBit(source, fromField)) {
        setNullBit(rec, field, true);
        return;
    }
    if (mFields[field].type != type) {
        // Another type: the value goes through the field's own conversion.
        switch (type) {
        case FieldType::Integer:
            setInt(field, from.intAt(fromRowId, fromField));
            return;
        case FieldType::Text:
            setString(field, from.textAt(fromRowId, fromField));
            return;
        case FieldType::Date:
            setQDate(field, from.dateAt(fromRowId, fromField));
            return;
        case FieldType::Currency:
            setCurrency(field, from.currencyAt(fromRowId, fromField));
            return;
        case FieldType::Boolean:
            setBool(field, from.boolAt(fromRowId, fromField));
            return;
        }
    }
    const char* value = source + from.mLayout->offset[fromField];
    char* to = rec + mLayout->offset[field];
    switch (type) {
    case FieldType::Integer:
    case FieldType::Date:
        std::memcpy(to, value, 4);
        break;
    case FieldType::Currency:
        std::memcpy(to, value, 8);
        break;
    case FieldType::Boolean:
        *to = *value;
        break;
    case FieldType::Text:
        if (mLayout->inlineText[field] && from.mLayout->inlineText[fromField]) {
            // Both hold code-page bytes, a character each.
            const int length = std::min(static_cast<unsigned char>(value[0]),
                                        static_cast<unsigned char>(mFields[field].width));
            to[0] = char(length);
            std::memcpy(to + 1, value + 1, length);
        } else if (!mLayout->inlineText[field] && !from.mLayout->inlineText[fromField]) {
            // A few shared texts (warehouses, concepts) are copied for a million rows: what
            // each of the other table's ids became here is kept, and interned only once.
            std::vector<quint32>& ids = sharedCopy(from, fromField, field);
            const quint32 fromId = readAs<quint32>(value);
            if (fromId >= ids.size())
                ids.resize(std::size_t(fromId) + 1, 0);
            if (ids[fromId] == 0) {
                QString scratch;
                writeText(rec, field, from.storedText(source, fromField, scratch));
                ids[fromId] = readAs<quint32>(to) + 1;
                return;
            }
            writeAs<quint32>(to, ids[fromId] - 1);
        } else {
            QString scratch;
            writeText(rec, field, from.storedText(source, fromField, scratch));
            return;
        }
        break;
    }
    setNullBit(rec, field, false);
}

// The ids another table's shared texts of one field became in one of this table's fields
// (0: not copied yet, else id + 1). Both tables' storage stays as it was while they are used:
// each storage is told apart by its serial.
std::vector<quint32>& MemTable::sharedCopy(const MemTable& from, int fromField, int field) {
    const quint64 fromSerial = from.mStorage->serial;
    for (SharedCopy& c : mSharedCopies)
        if (c.fromSerial == fromSerial && c.fromField == fromField && c.field == field &&
            c.serial == mStorage->serial)
            return c.ids;
    // Tables of other searches are gone; their entries go with them.
    std::erase_if(mSharedCopies, [&](const SharedCopy& c) { return c.serial != mStorage->serial; });
    mSharedCopies.push_back({fromSerial, fromField, field, mStorage->serial, {}});
    return mSharedCopies.back().ids;
}

// A text field's value without a copy where it is shared; null is empty.
QStringView MemTable::storedText(const char* rec, int field, QString& scratch) const {
    if (nullBit(rec, field))
        return {};
    const int offset = mLayout->offset[field];
    if (mLayout->inlineText[field]) {
        scratch = FromAnsi(rec + offset + 1, static_cast<unsigned char>(rec[offset]));
        return scratch;
    }
    return mStorage->pools[mLayout->pool[field]].texts[readAs<quint32>(rec + offset)];
}

bool MemTable::sameTextAt(int rowId, int field, const MemTable& other, int otherRowId,
                          int otherField) const {
    requireField(field);
    other.requireField(otherField);
    const char* rec = record(rowId);
    const char* otherRec = other.record(otherRowId);
    if (mFields[field].type != FieldType::Text || other.mFields[otherField].type != FieldType::Text)
        return textAt(rowId, field) == other.textAt(otherRowId, otherField);
    if (mLayout->inlineText[field] && other.mLayout->inlineText[otherField]) {
        // Code-page bytes map one to one onto characters: equal bytes, equal texts.
        const char* a = rec + mLayout->offset[field];
        const char* b = otherRec + other.mLayout->offset[otherField];
        const int la = nullBit(rec, field) ? 0 : static_cast<unsigned char>(a[0]);
        const int lb = nullBit(otherRec, otherField) ? 0 : static_cast<unsigned char>(b[0]);
        return la == lb && std::memcmp(a + 1, b + 1, la) == 0;
    }
    QString scratch;
    QString otherScratch;
    return storedText(rec, field, scratch) == other.storedText(otherRec, otherField, otherScratch);
}

// How a key field of the other table reaches this one's index.
struct MemTable::KeySearch::Field {
    enum class Way { InlineBytes, SharedIds, Text };
    int inField = -1;
    int ofField = -1;
    Way way = Way::Text;
    // Per shared text id of the other table: what this index knows of that text, once asked.
    std::vector<std::optional<KeyLookup>> known;
};

MemTable::KeySearch::KeySearch(MemTable& in, const MemTable& of) : mIn(in), mOf(of) {
    if (!in.mIndex)
        throw ZelmaError(QStringLiteral("No index is current"));
    for (const IndexState::FieldRanks& fr : in.mIndex->fields) {
        Field f;
        f.inField = fr.field;
        f.ofField = of.fieldIndex(in.mFields[fr.field].name);
        if (f.ofField < 0 || of.mFields[f.ofField].type != FieldType::Text)
            throw ZelmaError(QStringLiteral("Field '%1' not found").arg(in.mFields[fr.field].name));
        const bool inInline = in.mLayout->inlineText[f.inField];
        const bool ofInline = of.mLayout->inlineText[f.ofField];
        f.way = inInline && ofInline     ? Field::Way::InlineBytes
                : !inInline && !ofInline ? Field::Way::SharedIds
                                         : Field::Way::Text;
        mFields.push_back(std::move(f));
    }
    mBuilds = in.mIndex->builds;
}

// Where keys match only when identical on both sides and both orders are made, the ranks of
// the other table turn into this table's by arrays, not by looking texts up: the two lists of
// distinct texts, each in collation order, are walked side by side once and every text both
// hold is paired.
struct MemTable::KeySearch::Translation {
    std::size_t k = 0;
    std::vector<std::vector<quint32>> toIn; // per field: of's rank -> this table's (0: none)
    quint64 inBuilds = 0;
    quint64 ofBuilds = 0;
};

namespace {
// The distinct texts of an index field by rank (rank 0, null, stays empty), as the field keeps
// them: inline keys, or shared text ids.
struct RankedTexts {
    std::vector<InlineKey> keys;
    std::vector<quint32> ids;
    std::size_t size() const { return std::max(keys.size(), ids.size()); }
};
} // namespace

const MemTable::KeySearch::Translation* MemTable::KeySearch::translation() {
    const IndexState* inIx = mIn.mIndex.get();
    const IndexState* ofIx = mOf.mIndex.get();
    if (mTranslation && inIx && ofIx && mTranslation->inBuilds == inIx->builds &&
        mTranslation->ofBuilds == ofIx->builds && ofIx->pending.empty() && !ofIx->stale)
        return mTranslation.get();
    mTranslation.reset();
    const std::size_t k = mFields.size();
    // Only where a rank stands for one text on each side, the two sides hold texts alike, and
    // the other table's order covers all its rows.
    if (!inIx || !ofIx || inIx->stale || ofIx->stale || !ofIx->pending.empty() ||
        inIx->sharedRanks || ofIx->sharedRanks || ofIx->fields.size() != k)
        return nullptr;
    for (std::size_t fi = 0; fi < k; ++fi) {
        const Field& f = mFields[fi];
        if (ofIx->fields[fi].field != f.ofField || f.way == Field::Way::Text ||
            mIn.mFields[f.inField].width != mOf.mFields[f.ofField].width)
            return nullptr;
    }
    auto ranked = [](const IndexState::FieldRanks& fr) {
        RankedTexts texts;
        if (fr.inlined) {
            texts.keys.resize(fr.rankCount + 1);
            fr.inlineRanks.forEach([&](const InlineKey& key, quint32 r) { texts.keys[r] = key; });
        } else {
            texts.ids.resize(fr.rankCount + 1);
            for (std::size_t id = 0; id < fr.rankByPoolId.size(); ++id)
                if (fr.rankByPoolId[id] != 0)
                    texts.ids[fr.rankByPoolId[id]] = quint32(id);
        }
        return texts;
    };
    auto t = std::make_unique<Translation>();
    t->k = k;
    t->inBuilds = inIx->builds;
    t->ofBuilds = ofIx->builds;
    for (std::size_t fi = 0; fi < k; ++fi) {
        const Field& f = mFields[fi];
        const bool inlined = f.way == Field::Way::InlineBytes;
        const RankedTexts ofTexts = ranked(ofIx->fields[fi]);
        const RankedTexts inTexts = ranked(inIx->fields[fi]);
        const TextPool& ofShared = mOf.mStorage->pools[std::max(0, mOf.mLayout->pool[f.ofField])];
        const TextPool& inShared = mIn.mStorage->pools[std::max(0, mIn.mLayout->pool[f.inField])];
        // Code-page bytes widen into a buffer of their own for the collator: no allocation.
        std::array<char16_t, 16> ofBuffer{};
        std::array<char16_t, 16> inBuffer{};
        auto view = [&](const RankedTexts& texts, const TextPool& pool, std::size_t r,
                        std::array<char16_t, 16>& buffer) -> QStringView {
            if (!inlined)
                return pool.texts[texts.ids[r]];
            const InlineKey& key = texts.keys[r];
            const int length = static_cast<unsigned char>(key.bytes[0]);
            for (int c = 0; c < length; ++c)
                buffer[c] = AnsiToChar(static_cast<unsigned char>(key.bytes[1 + c])).unicode();
            return QStringView(buffer.data(), length);
        };
        auto same = [&](std::size_t i, std::size_t j) {
            if (inlined)
                return ofTexts.keys[i] == inTexts.keys[j];
            return ofShared.texts[ofTexts.ids[i]] == inShared.texts[inTexts.ids[j]];
        };
        std::vector<quint32> toIn(ofTexts.size(), 0);
        std::size_t i = 1;
        std::size_t j = 1;
        while (i < ofTexts.size() && j < inTexts.size()) {
            if (same(i, j)) {
                toIn[i++] = quint32(j++);
                continue;
            }
            const int c = mIn.mCollation->compare(view(ofTexts, ofShared, i, ofBuffer),
                                                  view(inTexts, inShared, j, inBuffer));
            if (c <= 0)
                ++i;
            if (c >= 0)
                ++j;
        }
        // A null reads as the empty text.
        toIn[0] = mIn.lookupText(fi, QStringView()).rank;
        t->toIn.push_back(std::move(toIn));
    }
    mTranslation = std::move(t);
    return mTranslation.get();
}

std::vector<int> MemTable::KeySearch::indexedRowsInOrder() {
    ready();
    mOf.requireOpen();
    const Translation* t = translation();
    if (!t || (mOf.mFiltered && mOf.mFilter))
        return {};
    const std::vector<quint32>& ofKeys = mOf.mIndex->orderedKeys;
    const std::size_t k = t->k;
    std::vector<int> rows(mOf.mOrder.size(), -1);
    QVarLengthArray<quint32, 4> ranks(static_cast<qsizetype>(k));
    // Both orders are the collation's, so each search starts right after the last.
    for (std::size_t p = 0; p < rows.size(); ++p) {
        bool ranked = true;
        for (std::size_t fi = 0; fi < k; ++fi) {
            ranks[fi] = t->toIn[fi][ofKeys[p * k + fi]];
            ranked = ranked && ranks[fi] != 0;
        }
        if (!ranked)
            continue;
        const int position = mIn.findInOrder(ranks.data(), k);
        if (position >= 0)
            rows[p] = mIn.mOrder[position];
    }
    return rows;
}

MemTable::KeySearch::~KeySearch() = default;

// The searched table as the search needs it: open, indexed, and the cached ranks of its order.
MemTable::IndexState& MemTable::KeySearch::ready() {
    MemTable& in = mIn;
    in.requireOpen();
    if (!in.mIndex || in.mIndex->fields.size() != mFields.size())
        throw ZelmaError(QStringLiteral("No index is current"));
    if (in.isEditing())
        in.post();
    if (in.mIndex->stale)
        in.ensureIndexed();
    IndexState& ix = *in.mIndex;
    if (mBuilds != ix.builds) {
        // Ranks change with every order made.
        for (Field& f : mFields)
            f.known.clear();
        mBuilds = ix.builds;
    }
    return ix;
}

// The key of an of-row as the searched table knows it: per field its rank (0: none) and stored
// form; held is false when some text is one no row of this table can hold. True when every
// field has a rank.
bool MemTable::KeySearch::lookUp(int ofRowId, quint32* ranks, InlineKey* parts, bool& held,
                                 bool wantRanks) {
    IndexState& ix = ready();
    const char* rec = mOf.record(ofRowId);
    bool ranked = true;
    held = true;
    for (std::size_t fi = 0; fi < mFields.size(); ++fi) {
        Field& f = mFields[fi];
        const int width = mIn.mFields[f.inField].width;
        KeyLookup found;
        if (f.way == Field::Way::InlineBytes) {
            found.part = inlinePart(rec, f);
            found.held = true;
            if (wantRanks)
                found.rank = ix.fields[fi].inlineRanks.find(found.part).value_or(0);
        } else if (f.way == Field::Way::SharedIds && !nullBit(rec, f.ofField)) {
            const quint32 id = readAs<quint32>(rec + mOf.mLayout->offset[f.ofField]);
            if (id >= f.known.size())
                f.known.resize(mOf.mStorage->pools[mOf.mLayout->pool[f.ofField]].texts.size());
            if (f.known[id]) {
                found = *f.known[id];
            } else {
                const QStringView text =
                    mOf.mStorage->pools[mOf.mLayout->pool[f.ofField]].texts[id];
                found = mIn.lookupText(fi, width > 0 ? text.left(width) : text);
                // A text this table does not hold yet may come with a row appended later.
                if (found.held)
                    f.known[id] = found;
            }
        } else {
            const QString text = mOf.textAt(ofRowId, f.ofField);
            found =
                mIn.lookupText(fi, width > 0 ? QStringView(text).left(width) : QStringView(text));
        }
        ranks[fi] = found.rank;
        parts[fi] = found.part;
        ranked = ranked && found.rank != 0;
        held = held && found.held;
    }
    return ranked;
}

// An inline key text of the of-row as this table would store it: code-page bytes on both
// sides, cut to this side's width; null reads as empty.
InlineKey MemTable::KeySearch::inlinePart(const char* rec, const Field& f) const {
    InlineKey part;
    if (!nullBit(rec, f.ofField)) {
        const char* text = rec + mOf.mLayout->offset[f.ofField];
        const int length = std::min(static_cast<unsigned char>(text[0]),
                                    static_cast<unsigned char>(mIn.mFields[f.inField].width));
        part.bytes[0] = char(length);
        std::memcpy(part.bytes.data() + 1, text + 1, length);
    }
    return part;
}

// One look at an of-row's key: among the rows the order holds, and among those appended since.
int MemTable::KeySearch::find(int ofRowId, bool inOrder, bool appended) {
    const IndexState& ix = ready();
    if (!inOrder && ix.pending.empty())
        return -1;
    QVarLengthArray<quint32, 4> ranks(static_cast<qsizetype>(mFields.size()));
    QVarLengthArray<InlineKey, 4> parts(static_cast<qsizetype>(mFields.size()));
    bool held = false;
    if (lookUp(ofRowId, ranks.data(), parts.data(), held, inOrder) && inOrder) {
        if (const int position = mIn.findInOrder(ranks.data(), mFields.size()); position >= 0)
            return mIn.mOrder[position];
    }
    // Rows appended since the order was made are found by their texts as stored.
    if (appended && held && !ix.pending.empty())
        return mIn.pendingRowFor(parts.data(), mFields.size());
    return -1;
}

int MemTable::KeySearch::indexedRowFor(int ofRowId) {
    return find(ofRowId, true, false);
}

int MemTable::KeySearch::firstRowFor(int ofRowId) {
    return find(ofRowId, true, true);
}

int MemTable::KeySearch::pendingRowFor(int ofRowId) {
    return find(ofRowId, false, true);
}

void MemTable::KeySearch::prefetchLookup(int ofRowId) {
    const IndexState& ix = ready();
    if (ofRowId < 0 || ofRowId >= mOf.mRowCount)
        return;
    const char* rec = mOf.mStorage->row(ofRowId);
    for (std::size_t fi = 0; fi < mFields.size(); ++fi)
        if (mFields[fi].way == Field::Way::InlineBytes)
            ix.fields[fi].inlineRanks.prefetch(inlinePart(rec, mFields[fi]));
}

bool MemTable::keysEqualOnlyWhenIdentical() const {
    if (!isOpen() || !mIndex)
        return false;
    ensureIndexed();
    return !mIndex->sharedRanks;
}

void MemTable::prefetchRow(int rowId) const {
    if (!isOpen() || rowId < 0 || rowId >= mRowCount)
        return;
    const char* rec = mStorage->row(rowId);
    PrefetchRead(rec);
    PrefetchRead(rec + mLayout->recordSize - 1);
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
QString formatAmount(Currency value, const QString& format) {
    const int point = format.indexOf(u'.');
    int decimals = 0;
    if (point >= 0)
        for (int i = point + 1; i < format.size() && format[i] == u'0'; ++i)
            ++decimals;
    return AmountText(value.units, decimals, QLocale(), format.contains(u','));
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
        return formatAmount(currencyAt(rowId, field), format);
    }
    case FieldType::Boolean:
        return boolAt(rowId, field) ? QStringLiteral("True") : QStringLiteral("False");
    }
    return {};
}
