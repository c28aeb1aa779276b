#include "recon/MemTable.h"

#include "platform/AnsiCodePage.h"
#include "platform/Error.h"

#include <QCollatorSortKey>
#include <QLocale>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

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
    int nullBytes = 0;
    int recordSize = 0;
};

// Fixed-size records in chunks, so that growing never copies what is stored.
struct MemTable::Storage {
    int recordSize;
    std::vector<std::unique_ptr<char[]>> chunks;
    std::vector<QString> texts; // shared texts of the wide text fields
    QHash<QString, quint32> textIds;

    explicit Storage(int size) : recordSize(size) {}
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
    quint32 intern(const QString& text) {
        auto it = textIds.constFind(text);
        if (it != textIds.constEnd())
            return it.value();
        const quint32 id = quint32(texts.size());
        texts.push_back(text);
        textIds.insert(text, id);
        return id;
    }
};

// The current sorted order as ranks: every distinct text of an index field gets its place in
// the collation order once, and rows are then sorted on whole numbers.
struct MemTable::IndexState {
    std::vector<int> fields;
    std::vector<std::vector<quint32>> rowRanks;  // per field, per row id (rows at the last build)
    std::vector<QHash<QString, quint32>> rankOf; // exact text -> rank, per field
    std::vector<std::vector<QCollatorSortKey>> sortedKeys; // distinct keys in order, per field
    std::vector<std::vector<quint32>> sortedRanks;
    std::vector<int> pending;         // rows appended since the last build
    QHash<QString, int> pendingFirst; // joined key -> first such pending row
    int pendingHashed = 0;            // pending rows already in pendingFirst
    bool stale = false;               // a key field of a built row was changed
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
    }
    mLayout->recordSize = offset;
    mBuffer.resize(offset);
    mCollator.setCaseSensitivity(Qt::CaseSensitive);
    mCollator.setNumericMode(false);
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

void MemTable::requireField(int field) const {
    if (field < 0 || field >= int(mFields.size()))
        throw ZelmaError(QStringLiteral("Field index out of range (%1)").arg(field));
}

void MemTable::requireOpen() const {
    if (!isOpen())
        throw ZelmaError(closedDatasetMessage());
}

void MemTable::requireEditing() const {
    requireOpen();
    if (!isEditing())
        throw ZelmaError(QStringLiteral("Dataset not in edit or insert mode"));
}

void MemTable::open() {
    if (isOpen())
        return;
    mStorage = std::make_unique<Storage>(mLayout->recordSize);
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
        auto fields = std::move(mIndex->fields);
        mIndex = std::make_unique<IndexState>();
        mIndex->fields = std::move(fields);
        mIndex->stale = true;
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
            if (!mFiltered || !mFilter || mFilter(*this, row)) {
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
    const bool builtRow =
        mIndex && !mIndex->rowRanks.empty() && row < int(mIndex->rowRanks.front().size());
    if (builtRow) {
        for (int f : mIndex->fields) {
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
    if (mEditRow < 0 && mPos < 0 && !mView.empty())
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
    mPos = mView.empty() ? -1 : 0;
    mEof = mView.empty();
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
    if (mPos + 1 < int(mView.size()))
        ++mPos;
    else
        mEof = true;
    mEditRow = -1;
}

int MemTable::recordCount() const {
    if (!isOpen())
        return 0;
    ensureIndexed();
    return int(mView.size());
}

int MemTable::currentRowId() const {
    if (!isOpen())
        return -1;
    if (mPos < 0)
        return mEditRow >= 0 && mEditRow < mRowCount ? mEditRow : -1;
    if (mViewDirty)
        return mEditRow >= 0 ? mEditRow : -1;
    return mPos < int(mView.size()) ? mView[mPos] : -1;
}

void MemTable::placeCursor(int rowId) {
    const auto it = std::find(mView.begin(), mView.end(), rowId);
    mPos = it == mView.end() ? -1 : int(it - mView.begin());
}

void MemTable::moveToPosition(int viewPosition) {
    requireOpen();
    if (isEditing())
        post();
    ensureIndexed();
    if (viewPosition < 0 || viewPosition >= int(mView.size()))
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
    return viewPosition >= 0 && viewPosition < int(mView.size()) ? mView[viewPosition] : -1;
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
QString readText(const char* rec, int offset, bool inlined, const std::vector<QString>& texts) {
    if (inlined) {
        const auto length = static_cast<unsigned char>(rec[offset]);
        return FromAnsi(rec + offset + 1, length);
    }
    return texts[readAs<quint32>(rec + offset)];
}
} // namespace

QString MemTable::asText(int field) const {
    requireField(field);
    const char* rec = currentRecord();
    if (nullBit(rec, field))
        return {};
    if (mFields[field].type != FieldType::Text)
        return displayTextAt(currentRowId(), field);
    return readText(rec, mLayout->offset[field], mLayout->inlineText[field], mStorage->texts);
}

QString MemTable::textAt(int rowId, int field) const {
    requireField(field);
    const char* rec = record(rowId);
    if (nullBit(rec, field))
        return {};
    if (mFields[field].type != FieldType::Text)
        return displayTextAt(rowId, field);
    return readText(rec, mLayout->offset[field], mLayout->inlineText[field], mStorage->texts);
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
    char* rec = buffer();
    const FieldDef& f = mFields[field];
    // The field keeps single-byte text of at most its width.
    const QString cut = f.width > 0 ? value.left(f.width) : value;
    const QByteArray bytes = ToAnsi(cut);
    const int off = mLayout->offset[field];
    if (mLayout->inlineText[field]) {
        rec[off] = char(bytes.size());
        std::memcpy(rec + off + 1, bytes.constData(), bytes.size());
    } else {
        writeAs<quint32>(rec + off, mStorage->intern(FromAnsi(bytes)));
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

// The field's own conversion of a text: numbers in the locale's format; an empty text leaves
// a non-text field null.
void MemTable::setText(int field, const QString& text) {
    requireField(field);
    const FieldDef& f = mFields[field];
    if (f.type == FieldType::Text) {
        setString(field, text);
        return;
    }
    if (text.isEmpty()) {
        setNull(field);
        return;
    }
    const QLocale locale;
    bool ok = false;
    switch (f.type) {
    case FieldType::Integer: {
        const int value = locale.toInt(text, &ok);
        if (!ok)
            throw ZelmaError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        setInt(field, value);
        return;
    }
    case FieldType::Currency:
    case FieldType::Date: {
        const double value = locale.toDouble(text, &ok);
        if (!ok)
            throw ZelmaError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        if (f.type == FieldType::Date)
            setDate(field, value);
        else
            setCurrency(field, Currency::fromDouble(value));
        return;
    }
    case FieldType::Boolean: {
        const QString t = text.trimmed().toLower();
        if (t == u"true" || t == u"t" || t == u"1")
            setBool(field, true);
        else if (t == u"false" || t == u"f" || t == u"0")
            setBool(field, false);
        else
            throw ZelmaError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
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
            mIndex->fields.push_back(f);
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

void MemTable::ensureIndexed() const {
    auto* self = const_cast<MemTable*>(this);
    if (mIndex && (mIndex->stale || !mIndex->pending.empty())) {
        IndexState& ix = *mIndex;
        const int n = mRowCount;
        ix.rowRanks.assign(ix.fields.size(), std::vector<quint32>(n, 0));
        ix.rankOf.assign(ix.fields.size(), {});
        ix.sortedKeys.assign(ix.fields.size(), {});
        ix.sortedRanks.assign(ix.fields.size(), {});
        for (std::size_t k = 0; k < ix.fields.size(); ++k) {
            const int f = ix.fields[k];
            // Distinct texts first: concept names repeat, and each is ranked once.
            QHash<QString, quint32> distinct;
            std::vector<QString> values;
            std::vector<quint32> rowValue(n, 0);
            for (int r = 0; r < n; ++r) {
                const char* rec = mStorage->row(r);
                if (nullBit(rec, f))
                    continue; // null sorts first, rank 0
                const QString text =
                    readText(rec, mLayout->offset[f], mLayout->inlineText[f], mStorage->texts);
                auto it = distinct.constFind(text);
                if (it == distinct.constEnd()) {
                    it = distinct.insert(text, quint32(values.size()));
                    values.push_back(text);
                }
                rowValue[r] = it.value() + 1;
            }
            std::vector<QCollatorSortKey> keys;
            keys.reserve(values.size());
            for (const QString& v : values)
                keys.push_back(mCollator.sortKey(v));
            std::vector<quint32> byOrder(values.size());
            for (std::size_t i = 0; i < byOrder.size(); ++i)
                byOrder[i] = quint32(i);
            std::sort(byOrder.begin(), byOrder.end(),
                      [&](quint32 a, quint32 b) { return keys[a].compare(keys[b]) < 0; });
            std::vector<quint32> rankOfValue(values.size());
            quint32 rank = 0;
            for (std::size_t i = 0; i < byOrder.size(); ++i) {
                if (i == 0 || keys[byOrder[i - 1]].compare(keys[byOrder[i]]) != 0)
                    ++rank;
                rankOfValue[byOrder[i]] = rank;
                ix.sortedKeys[k].push_back(keys[byOrder[i]]);
                ix.sortedRanks[k].push_back(rank);
                ix.rankOf[k].insert(values[byOrder[i]], rank);
            }
            for (int r = 0; r < n; ++r)
                ix.rowRanks[k][r] = rowValue[r] ? rankOfValue[rowValue[r] - 1] : 0;
        }
        mOrder.resize(n);
        for (int i = 0; i < n; ++i)
            mOrder[i] = i;
        std::sort(mOrder.begin(), mOrder.end(), [&](int a, int b) {
            for (const auto& ranks : ix.rowRanks)
                if (ranks[a] != ranks[b])
                    return ranks[a] < ranks[b];
            return a < b; // rows of one key keep the order they were added in
        });
        ix.pending.clear();
        ix.pendingFirst.clear();
        ix.pendingHashed = 0;
        ix.stale = false;
        mViewDirty = true;
    }
    if (mViewDirty) {
        const int current = mPos >= 0 && mPos < int(mView.size()) ? mView[mPos] : mEditRow;
        self->rebuildView();
        if (current >= 0 && self->mPos < 0)
            self->placeCursor(current);
    }
}

void MemTable::rebuildView() {
    mViewDirty = false;
    mView.clear();
    if (!mFiltered || !mFilter) {
        mView = mOrder;
    } else {
        mView.reserve(mOrder.size());
        for (int row : mOrder)
            if (mFilter(*this, row))
                mView.push_back(row);
    }
    mPos = -1;
}

bool MemTable::findKey(const QStringList& values) {
    requireOpen();
    if (isEditing())
        post();
    if (!mIndex)
        throw ZelmaError(QStringLiteral("No index is current"));
    if (mIndex->stale)
        ensureIndexed();
    IndexState& ix = *mIndex;
    const std::size_t keyCount = std::min<std::size_t>(ix.fields.size(), values.size());

    // Rows present at the last build: binary search on ranks.
    std::vector<quint32> ranks;
    bool known = true;
    for (std::size_t k = 0; k < keyCount && known; ++k) {
        auto it = ix.rankOf[k].constFind(values[int(k)]);
        if (it != ix.rankOf[k].constEnd()) {
            ranks.push_back(it.value());
            continue;
        }
        // Not stored as such; a text that collates equal to a stored one still matches.
        const QCollatorSortKey key = mCollator.sortKey(values[int(k)]);
        const auto& sorted = ix.sortedKeys[k];
        auto pos = std::lower_bound(
            sorted.begin(), sorted.end(), key,
            [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
        if (pos != sorted.end() && pos->compare(key) == 0)
            ranks.push_back(ix.sortedRanks[k][pos - sorted.begin()]);
        else
            known = false;
    }
    if (known) {
        if (mViewDirty)
            rebuildView();
        auto less = [&](int row, const std::vector<quint32>& key) {
            for (std::size_t k = 0; k < keyCount; ++k)
                if (ix.rowRanks[k][row] != key[k])
                    return ix.rowRanks[k][row] < key[k];
            return false;
        };
        auto it = std::lower_bound(mView.begin(), mView.end(), ranks, less);
        if (it != mView.end()) {
            bool equal = true;
            for (std::size_t k = 0; k < keyCount; ++k)
                equal = equal && ix.rowRanks[k][*it] == ranks[k];
            if (equal) {
                mPos = int(it - mView.begin());
                mEof = false;
                mEditRow = -1;
                return true;
            }
        }
    }

    // Rows appended since: the first of them with exactly this key.
    if (!ix.pending.empty()) {
        auto joined = [&](int row) {
            QString key;
            for (std::size_t k = 0; k < keyCount; ++k) {
                const int f = ix.fields[k];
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
        for (std::size_t k = 0; k < keyCount; ++k)
            wanted += values[int(k)] + QChar(0);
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
    if (mPos < 0 && !mView.empty())
        mPos = 0;
    mEof = mView.empty();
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
