/*
 * Holds a table's rows as fixed-size records addressed by row id, their place in the sequence of
 * appends, and keeps lists of those ids for the index order, the filtered view and a walk under
 * way. One row at a time is open for writing: append works in the next storage slot, edit in a
 * copy, and post makes the result count. With an index, posting a new row or a changed key just
 * notes that the order is out of date; ensureOrdered makes it again when next needed. Cursor moves
 * and key searches first post a row still open.
 */
#include "table/MemTable.h"

#include "link/TableStream.h"
#include "platform/Memory.h"
#include "seams/Error.h"
#include "table/CollationKeys.h"
#include "table/DisplayText.h"
#include "table/FieldParsing.h"
#include "table/RankIndex.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cassert>

namespace {
// The throws stay out of line so that the checks inline into every setter and getter.
[[noreturn, gnu::cold, gnu::noinline]] void throwFieldOutOfRange(int field) {
    throw ZelmaError(QStringLiteral("Índice de campo fuera de rango (%1)").arg(field));
}
[[noreturn, gnu::cold, gnu::noinline]] void throwClosed() {
    throw ZelmaError(QStringLiteral("No se puede realizar esta operación con la tabla cerrada"));
}
[[noreturn, gnu::cold, gnu::noinline]] void throwNotEditing() {
    throw ZelmaError(QStringLiteral("La tabla no está en modo de edición ni de inserción"));
}
[[noreturn, gnu::cold, gnu::noinline]] void throwRecordNotFound() {
    throw ZelmaError(QStringLiteral("Registro no encontrado"));
}
} // namespace

MemTable::MemTable(QString name, std::vector<FieldDef> fields)
    : mName(std::move(name)), mFields(std::move(fields)), mLayout(mFields) {
    mBuffer.resize(mLayout.recordSize);
    // A new row's starting values: every field null, the declared defaults on top.
    mBlank.assign(mLayout.recordSize, 0);
    std::memset(mBlank.data(), 0xFF, mLayout.nullBytes);
    for (std::size_t i = 0; i < mFields.size(); ++i) {
        const FieldDef& f = mFields[i];
        if (f.boolDefault || f.intDefault)
            storeNumber(mBlank.data(), int(i), f.boolDefault ? int(*f.boolDefault) : *f.intDefault);
    }
    mCollation = std::make_unique<CollationKeys>();
}

MemTable::~MemTable() = default;

int MemTable::recordBytes() const {
    return mLayout.recordSize;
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

// ---- states --------------------------------------------------------------------------------

void MemTable::open() {
    if (isOpen())
        return;
    mStorage = std::make_unique<RowStorage>(mLayout);
    mSlotWritten = false;
    mDecimalPoint = ClientDecimalSeparator();
    mRowCount = 0;
    mOrder.clear();
    mView.clear();
    mWalk.clear();
    mState = State::Browse;
    mCurrentRow = -1;
    mEof = true;
    // The index names outlast a close, so reopening sets up the same index over the new, empty
    // storage.
    if (!mIndexFieldNames.isEmpty())
        setIndexFieldNames(mIndexFieldNames);
    notifyLayout();
}

void MemTable::close() {
    if (!isOpen())
        return;
    // A row still open for writing is dropped here, not posted.
    mState = State::Inactive;
    mStorage.reset();
    mEditRecord = nullptr;
    mRowCount = 0;
    for (std::vector<int>* rows : {&mOrder, &mView, &mWalk}) {
        rows->clear();
        rows->shrink_to_fit();
    }
    if (mIndex)
        mIndex->forget();
    mEditRow = -1;
    mCurrentRow = -1;
    mEof = true;
    notifyLayout();
}

void MemTable::takeRowsFrom(MemTable& other) {
    swapRowsWith(other);
    notifyLayout();
}

void MemTable::takeRowsAndViewFrom(MemTable& other) {
    const bool built = other.mFiltered && other.mFilter && !other.mViewDirty;
    std::vector<int> view;
    // Taken out before the swap, which clears this table's view and closes the other, emptying its
    // lists.
    if (built)
        view.swap(other.mView);
    swapRowsWith(other);
    // The filter function does not change hands: the view keeps the rows the other's filter let
    // through until it is next rebuilt, and without such a view the filter is switched off here.
    mFiltered = built;
    if (built) {
        mView = std::move(view);
        mViewDirty = false;
    }
    notifyLayout();
}

void MemTable::swapRowsWith(MemTable& other) {
    // Compares record sizes, not field lists, so the callers answer for the two tables having the
    // same fields. In release builds the assertion is gone.
    Q_ASSERT(other.mLayout.recordSize == mLayout.recordSize && !isEditing() && !other.isEditing());
    std::swap(mStorage, other.mStorage);
    std::swap(mIndex, other.mIndex);
    std::swap(mCollation, other.mCollation);
    std::swap(mState, other.mState);
    std::swap(mRowCount, other.mRowCount);
    std::swap(mSlotWritten, other.mSlotWritten);
    std::swap(mDecimalPoint, other.mDecimalPoint);
    mSharedCopies.swap(other.mSharedCopies);
    std::swap(mCurrentRow, other.mCurrentRow);
    std::swap(mEof, other.mEof);
    mOrder.swap(other.mOrder);
    mWalk.swap(other.mWalk);
    std::swap(mPositionHint, other.mPositionHint);
    std::swap(mIndexFieldNames, other.mIndexFieldNames);
    // The filtered view is this table's own, over rows it has not seen yet.
    mView.clear();
    mViewDirty = true;
    mEditRecord = nullptr;
    mEditRow = -1;
    other.mEditRecord = nullptr;
    other.mEditRow = -1;
    // Last, once the other holds this table's former state: closing frees the old rows, or returns
    // at once if this table was closed.
    other.close();
}

void MemTable::append() {
    requireOpen();
    if (isEditing())
        post();
    mState = State::Insert;
    // The new row has no id yet: mRowCount grows in post, so a cancelled insert leaves the count
    // alone and the next append gets the same slot.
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
        throw ZelmaError(QStringLiteral("No se puede modificar una tabla vacía"));
    editRow(row);
}

// Edits go to a copy, so cancel has nothing to undo and post can still compare the old key with
// the new. An unknown row id throws in record before the table enters the Edit state.
void MemTable::editRow(int rowId) {
    requireOpen();
    if (isEditing())
        post();
    std::memcpy(mBuffer.data(), record(rowId), mLayout.recordSize);
    mEditRecord = mBuffer.data();
    mEditRow = rowId;
    mState = State::Edit;
}

void MemTable::post() {
    requireEditing();
    if (mState == State::Insert) {
        const int row = mRowCount++;
        mSlotWritten = false; // the next place is still blank
        mState = State::Browse;
        if (mIndex) {
            // Kept aside until a walk needs the merged order; key searches see it at once.
            mIndex->addPending(row);
            mViewDirty = true;
        } else {
            mOrder.push_back(row);
            if (mFiltered && mFilter && mFilter(*this, row))
                mView.push_back(row);
        }
        // Without an index a new row is the last of the order (and of the view, if it passes).
        placeCursor(row, mIndex ? -1 : int(view().size()) - 1);
        mEof = false;
        notifyLayout();
        return;
    }
    char* stored = mStorage->row(mEditRow);
    // A changed key moves the row: the order is made again before it is next needed.
    if (mIndex && mIndex->keyChanged(stored, mBuffer.data(), mLayout)) {
        mIndex->markStale();
        mViewDirty = true;
    }
    // Has to follow the key comparison, which needs the old bytes still in place.
    std::memcpy(stored, mBuffer.data(), mLayout.recordSize);
    mState = State::Browse;
    notifyRow(mEditRow);
}

// The record needs no clean-up: the edit copy is overwritten by the next editRow, and a cancelled
// slot is made blank by the next append. With no current row the cursor goes to the first of the
// view.
void MemTable::cancel() {
    if (!isEditing())
        return;
    mState = State::Browse;
    if (mCurrentRow < 0)
        placeCursor(rowIdAt(0));
}

void MemTable::disableControls() {
    ++mDisableCount;
}

void MemTable::enableControls() {
    // Calls nest: after two disables the second enable sends the signal. It goes out whether or
    // not anything changed meanwhile, and an enable without a disable does nothing.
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

// Values go to the fields by position; fields beyond the list keep the blank row's defaults. A
// value that fails cancels the row before the exception goes on, so no half-filled one is posted.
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

// ---- order and cursor ----------------------------------------------------------------------

void MemTable::ensureOrdered(bool keepWalk) const {
    if (!isOpen())
        return;
    // Say a walk over rows A, B, C stands on A and changes its key so that it sorts last. In the
    // new order B, C, A it would find A at the end and stop, missing B and C; along the saved A,
    // B, C it goes on to B. A walk already saved is not replaced.
    if (mIndex && (mIndex->stale() || !mIndex->pending().empty())) {
        // An edit moved rows: a walk under way goes on along the rows as they stood, so that
        // it meets every row once.
        // A new index (its order left for later) changes the order as if made at once.
        if (mIndex->stale() && mIndex->builds() > 0 && keepWalk && mWalk.empty() &&
            mCurrentRow >= 0 && !mEof)
            mWalk = std::move(mFiltered && mFilter ? mView : mOrder);
        // mOrder may just have been moved into mWalk, so a stale index has to fill it from
        // nothing.
        mIndex->bringUpToDate(*mStorage, mRowCount, *mCollation, mOrder);
        mViewDirty = true;
    }
    if (mViewDirty)
        rebuildView();
}

void MemTable::prepareOrder() const {
    ensureOrdered(false);
}

void MemTable::rebuildView() const {
    // Cleared before the filter runs: the filter is handed this table, and a call from it to a
    // method that ensures the order must not start the rebuild over.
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
        // With the order 2, 0, 1 and rows 0 and 2 passing, the view becomes 2, 0.
        for (int row : mOrder)
            if (passes[std::size_t(row)])
                mView.push_back(row);
    }
    mView.shrink_to_fit();
}

int MemTable::positionIn(const std::vector<int>& rows, int rowId) const {
    if (rowId < 0)
        return -1;
    // The hint is believed when that place still holds the row, so an outdated one costs a search
    // through the list and nothing else. It spares the steps of a walk that search.
    if (mPositionHint >= 0 && mPositionHint < int(rows.size()) && rows[mPositionHint] == rowId)
        return mPositionHint;
    const auto it = std::find(rows.begin(), rows.end(), rowId);
    if (it == rows.end())
        return -1;
    mPositionHint = int(it - rows.begin());
    return mPositionHint;
}

void MemTable::placeCursor(int rowId, int position) {
    mCurrentRow = rowId;
    mPositionHint = position;
    // A jump ends the saved walk: next() goes by the current order from here on.
    mWalk.clear();
}

void MemTable::first() {
    requireOpen();
    if (isEditing())
        post();
    ensureOrdered(false);
    placeCursor(view().empty() ? -1 : view().front(), 0);
    mEof = view().empty();
}

// The next row of the walk. Where an edit moved rows since the walk began, the walk goes on
// along the rows as they stood then, so that every row comes once; the new order holds from
// the next first() or key search on.
void MemTable::next() {
    requireOpen();
    if (isEditing())
        post();
    ensureOrdered();
    const std::vector<int>& rows = mWalk.empty() ? view() : mWalk;
    const int position = positionIn(rows, mCurrentRow);
    if (position < 0 || position + 1 >= int(rows.size())) {
        // The cursor stays on its row; mEof alone tells that the walk is over.
        mEof = true;
        mWalk.clear();
        return;
    }
    // Set directly, because placeCursor would throw away the saved walk.
    mCurrentRow = rows[position + 1];
    mPositionHint = position + 1;
}

int MemTable::recordCount() const {
    if (!isOpen())
        return 0;
    ensureOrdered();
    return int(view().size());
}

int MemTable::currentRowId() const {
    if (!isOpen())
        return -1;
    // During an edit this is the row being edited, which editRow can choose without moving the
    // cursor. During an insert it is still the row the cursor was on, as the new one has no id.
    return mState == State::Edit ? mEditRow : mCurrentRow;
}

int MemTable::currentPosition() const {
    if (!isOpen())
        return -1;
    ensureOrdered();
    return positionIn(view(), mCurrentRow);
}

void MemTable::moveToPosition(int viewPosition) {
    requireOpen();
    if (isEditing())
        post();
    ensureOrdered(false);
    if (viewPosition < 0 || viewPosition >= int(view().size()))
        return;
    placeCursor(view()[viewPosition], viewPosition);
    mEof = false;
}

MemTable::Bookmark MemTable::bookmark() const {
    return currentRowId();
}

void MemTable::gotoBookmark(Bookmark mark) {
    requireOpen();
    if (isEditing())
        post();
    ensureOrdered(false);
    // The mark of a table without a current row is -1 and changes nothing.
    if (mark < 0)
        return;
    const int position = positionIn(view(), mark);
    // A row that the filter hides counts as not found.
    if (position < 0)
        throwRecordNotFound();
    placeCursor(mark, position);
    mEof = false;
}

int MemTable::rowIdAt(int viewPosition) const {
    if (!isOpen())
        return -1;
    ensureOrdered();
    return viewPosition >= 0 && viewPosition < int(view().size()) ? view()[viewPosition] : -1;
}

// ---- records ------------------------------------------------------------------------------

const char* MemTable::record(int rowId) const {
    // A row being inserted is out of reach here: with five rows it sits in slot 5, and record(5)
    // throws until post raises the count to 6.
    if (!isOpen() || rowId < 0 || rowId >= mRowCount)
        throwRecordNotFound();
    return mStorage->row(rowId);
}

const char* MemTable::currentRecord() const {
    requireOpen();
    if (isEditing())
        return mEditRecord;
    const int row = currentRowId();
    if (row < 0)
        throw ZelmaError(QStringLiteral("No hay registro actual"));
    return mStorage->row(row);
}

char* MemTable::buffer() {
    requireEditing();
    return mEditRecord;
}

// ---- index ---------------------------------------------------------------------------------

void MemTable::setIndexFieldNames(const QString& fieldNames, OrderBuild build) {
    if (isEditing())
        post();
    mIndexFieldNames = fieldNames;
    mIndex.reset();
    if (!fieldNames.isEmpty()) {
        std::vector<int> fields;
        for (const QString& name : fieldNames.split(u';')) {
            const int f = fieldIndex(name.trimmed());
            if (f < 0 || mFields[f].type != FieldType::Text)
                throw ZelmaError(
                    QStringLiteral("No se encontró el campo '%1'").arg(name.trimmed()));
            fields.push_back(f);
        }
        mIndex = std::make_unique<RankIndex>(mLayout, fields);
    }
    if (!isOpen())
        return;
    if (!mIndex) {
        mOrder.resize(mRowCount);
        for (int i = 0; i < mRowCount; ++i)
            mOrder[i] = i;
    }
    mViewDirty = true;
    if (build == OrderBuild::Now)
        ensureOrdered(false);
    placeCursor(mCurrentRow);
    notifyLayout();
}

MemTable::Engine MemTable::openEngine() const {
    requireOpen();
    return engine();
}

MemTable::Engine MemTable::searchableEngine(std::size_t keyCount) {
    requireOpen();
    if (!mIndex || mIndex->keyCount() != keyCount)
        throw ZelmaError(QStringLiteral("No index is current"));
    if (isEditing())
        post();
    // A stale order is made again, but rows merely appended since are left aside, so alternating
    // appends and searches do not merge them time after time.
    if (mIndex->stale())
        ensureOrdered();
    return engine();
}

bool MemTable::keysEqualOnlyWhenIdentical() const {
    if (!isOpen() || !mIndex)
        return false;
    // Ranks come from the build, so the order has to be current before the index is asked whether
    // different texts share one.
    ensureOrdered();
    return !mIndex->sharedRanks();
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
        throw ZelmaError(QStringLiteral("No hay un índice activo"));
    if (mIndex->stale())
        ensureOrdered(false);
    const RankIndex& ix = *mIndex;
    // Fewer values than key fields search by the leading fields; values beyond the key are
    // ignored.
    const std::size_t keyCount = std::min<std::size_t>(ix.keyCount(), valueCount);
    QVarLengthArray<quint32, 4> ranks(qsizetype(keyCount), 0);
    QVarLengthArray<InlineKey, 4> parts(static_cast<qsizetype>(keyCount));
    bool ranked = true;
    bool held = true;
    for (std::size_t fi = 0; fi < keyCount; ++fi) {
        const int width = mFields[ix.fields()[fi].field].width;
        // Stored keys were cut to the field's width; so is the one searched for.
        const KeyLookup found =
            ix.lookupText(fi, width > 0 ? values[fi].left(width) : values[fi], *mStorage);
        ranks[fi] = found.rank;
        parts[fi] = found.part;
        // One part with rank 0 is enough to skip the search of the order. held in turn decides
        // whether the appended rows are worth a look.
        ranked = ranked && found.rank != 0;
        held = held && found.held;
    }

    // Rows present at the last build: a search of the order by ranks.
    if (ranked) {
        int position = ix.findInOrder(ranks.data(), keyCount, mOrder.size());
        if (position >= 0) {
            if (mViewDirty)
                rebuildView();
            // orderedKeys holds k ranks for each position, one position after another: with k = 2,
            // the ranks of position 3 are at 6 and 7.
            const std::size_t k = ix.keyCount();
            // With the filter on, the first row of the key that the filter lets through.
            for (; position < int(mOrder.size()); ++position) {
                bool same = true;
                for (std::size_t i = 0; i < keyCount; ++i)
                    same = same && ix.orderedKeys()[std::size_t(position) * k + i] == ranks[i];
                if (!same)
                    break;
                const int row = mOrder[position];
                if (!(mFiltered && mFilter)) {
                    placeCursor(row, position);
                    mEof = false;
                    return true;
                }
                if (mFilter(*this, row)) {
                    // position counts hidden rows too, so it is no position in the view and is not
                    // passed on.
                    placeCursor(row);
                    mEof = false;
                    return true;
                }
            }
        }
    }

    // Rows appended since: the first of them with exactly this key.
    if (held && !ix.pending().empty()) {
        if (const int row = mIndex->pendingRowFor(parts.data(), keyCount, *mStorage); row >= 0) {
            placeCursor(row);
            mEof = false;
            return true;
        }
    }
    // A miss leaves the cursor and mEof as they were.
    return false;
}

void MemTable::prefetchRow(int rowId) const {
    // Being a hint, it ignores an id that record would refuse with an exception.
    if (!isOpen() || rowId < 0 || rowId >= mRowCount)
        return;
    const char* rec = mStorage->row(rowId);
    PrefetchRead(rec);
    PrefetchRead(rec + mLayout.recordSize - 1);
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
    ensureOrdered(false);
    // Done even when the view is not marked as outdated, since the filter may judge the same rows
    // differently now.
    rebuildView();
    const std::vector<int>& rows = view();
    const int position = positionIn(rows, mCurrentRow);
    if (position >= 0)
        placeCursor(mCurrentRow, position);
    else
        placeCursor(rows.empty() ? -1 : rows.front(), 0);
    mEof = rows.empty();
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

QString MemTable::displayTextAt(int rowId, int field) const {
    requireField(field);
    const FieldDef& f = mFields[field];
    // Comes before the null test, so a handler can give a null integer a text of its own; handlers
    // set for other field types are not called.
    if (f.type == FieldType::Integer && mGetText.contains(field))
        return mGetText.value(field)(*this, rowId, field);
    const char* rec = record(rowId);
    // A null shows as an empty text, not as 0 or False.
    if (NullBit(rec, field))
        return {};
    switch (f.type) {
    case FieldType::Integer:
        return QString::number(intAt(rowId, field));
    case FieldType::Text:
        return textAt(rowId, field);
    case FieldType::Date:
        return FormatDate(dateAt(rowId, field));
    case FieldType::Currency:
        // Without a format of its own an amount is grouped with two decimals: 12345600 units show
        // as 1,234.56 in an English locale.
        return FormatAmount(currencyAt(rowId, field),
                            mDisplayFormats.value(field, QStringLiteral("#,##0.00")));
    case FieldType::Boolean:
        return boolAt(rowId, field) ? QStringLiteral("True") : QStringLiteral("False");
    }
    return {};
}
