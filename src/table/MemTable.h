#pragma once

#include "link/TableSink.h"
#include "table/FieldDef.h"
#include "table/RowStorage.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class CollationKeys;
class CrossTableSearch;
class RankIndex;

// The in-memory table the comparison works on: declared fields with defaults, a cursor, row
// editing, one sorted text index with key search, a record filter, bookmarks, and attached
// views that can be suspended. Rows are fixed-size records in chunked storage so that a million
// of them stay small; short texts are stored inline, longer ones shared.
class MemTable : public QObject, public TableSink {
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Edit, Insert };
    using Bookmark = int; // a row's stable id
    using FilterFunction = std::function<bool(const MemTable&, int rowId)>;
    using GetTextFunction = std::function<QString(const MemTable&, int rowId, int field)>;

    MemTable(QString name, std::vector<FieldDef> fields);
    ~MemTable() override;

    const QString& name() const { return mName; }
    const std::vector<FieldDef>& fields() const { return mFields; }
    int fieldIndex(const QString& name) const; // -1 when there is no such field

    // TableSink
    bool isOpen() const override { return mState != State::Inactive; }
    void open() override;
    void close() override;
    int fieldCount() const override { return int(mFields.size()); }
    bool isDateField(int field) const override;
    void append() override;
    void setNull(int field) override;
    void setDate(int field, double serialDays) override;
    void setText(int field, QStringView text) override;
    bool isEditing() const override { return mState == State::Edit || mState == State::Insert; }
    void post() override;
    void cancel() override;
    void disableControls() override;
    void enableControls() override;

    State state() const { return mState; }
    // Takes another table's rows, order and index in place of its own, which are dropped;
    // the other is left closed. Both tables have the same fields and neither is being edited.
    // The filter, the display settings and the views stay this table's; they are told.
    void takeRowsFrom(MemTable& other);
    // As takeRowsFrom, and with them the filtered view the other built over those rows, which
    // this table shows without running its filter again: the caller's word that the two
    // filters pass the same rows. An other that is not filtered leaves this one unfiltered.
    void takeRowsAndViewFrom(MemTable& other);
    bool controlsDisabled() const { return mDisableCount > 0; }

    // Appends and posts one row; the values fill the first fields in declaration order.
    void appendRecord(std::initializer_list<FieldValue> values);
    void edit();

    // Cursor over the rows in the current order, honouring the filter while it is on. The
    // cursor is the current row itself: an edit that moves rows leaves it on its row, and a walk
    // from first() goes on along the rows as they stood, so that it meets each row once.
    void first();
    void next();
    bool eof() const { return mEof; }
    int recordCount() const;               // rows the cursor can reach
    int currentRowId() const;              // -1 when there is none
    int currentPosition() const;           // -1 when the current row is not in the view
    void moveToPosition(int viewPosition); // used by views that follow a clicked row
    Bookmark bookmark() const;
    void gotoBookmark(Bookmark mark);

    // Values of the current row (the edit buffer while a row is being edited).
    bool isNull(int field) const;
    int asInt(int field) const;
    QString asText(int field) const;
    QDate asDate(int field) const;
    Currency asCurrency(int field) const;
    bool asBool(int field) const;
    void setInt(int field, int value);
    void setString(int field, const QString& value);
    void setQDate(int field, QDate value);
    void setCurrency(int field, Currency value);
    void setBool(int field, bool value);
    void setValue(int field, const FieldValue& value);

    // Values of any stored row by id, for views and the record filter.
    int rowCountAll() const { return mRowCount; }
    // Bytes of one stored row's fixed-size record, shared texts aside.
    int recordBytes() const;
    bool isNullAt(int rowId, int field) const;
    int intAt(int rowId, int field) const;
    QString textAt(int rowId, int field) const;
    QDate dateAt(int rowId, int field) const;
    Currency currencyAt(int rowId, int field) const;
    bool boolAt(int rowId, int field) const;
    int rowIdAt(int viewPosition) const; // -1 outside the view

    // The sorted index: fields named as "A;B", compared as text in the locale's order
    // (linguistic, case-sensitive). Setting the index field names makes it the current order;
    // none, the order the rows were added in.
    // The order is made at once, or, Later, at its first use or prepareOrder().
    enum class OrderBuild { Now, Later };
    void setIndexFieldNames(const QString& fieldNames, OrderBuild build = OrderBuild::Now);
    QString indexFieldNames() const { return mIndexFieldNames; }
    // The engine's parts as a key search across tables reads them (table/CrossTableSearch.h):
    // good until the table next changes.
    struct Engine {
        const RecordLayout& layout;
        const RowStorage* storage;     // null while closed
        RankIndex* index;              // null without an index
        const std::vector<int>& order; // the current order over all rows
        const CollationKeys& collation;
        bool filtered; // the filter is on
    };
    Engine engine() const {
        return {mLayout, mStorage.get(), mIndex.get(), mOrder, *mCollation, mFiltered && mFilter};
    }
    // The same, of an open table only.
    Engine openEngine() const;
    // The same, of an open table searched by a key of keyCount fields: an edit is posted and an
    // order that an edit left stale made again. A table without such an index raises ZelmaError.
    Engine searchableEngine(std::size_t keyCount);
    // A stored row's record; a row that is not stored raises ZelmaError.
    const char* storedRecord(int rowId) const { return record(rowId); }

    // Makes the current order now rather than at its first use. It touches this table alone, so
    // it may run on another thread while nothing else uses the table.
    void prepareOrder() const;
    // Positions on the first row in index order whose key equals the values given.
    bool findKey(const QStringList& values);
    bool findKey(QStringView first, QStringView second);

    // True when no two different texts of an index field are equal under the collation: keys
    // then match exactly when their texts are identical.
    bool keysEqualOnlyWhenIdentical() const;
    // Asks the memory for a stored row ahead of its use.
    void prefetchRow(int rowId) const;
    // Edits a row by its id, the cursor left where it is; post or cancel ends it.
    void editRow(int rowId);
    // Sets a field of the row being edited to a stored row's value in another table (or this
    // one): the value as it is held there, a text cut to this field's width.
    void copyFieldFrom(int field, const MemTable& from, int fromRowId, int fromField);
    // Whether a text field of a stored row reads the same as one of another table's row; null
    // reads as empty.
    bool sameTextAt(int rowId, int field, const MemTable& other, int otherRowId,
                    int otherField) const;

    void setFilterFunction(FilterFunction filter) { mFilter = std::move(filter); }
    void setFiltered(bool on);
    bool filtered() const { return mFiltered; }
    // Evaluates the filter again over every row and redraws the views.
    void refresh();

    // Display of a field as the grid shows it: currency through its display format, integer
    // fields through their get-text hook, dates in the locale's short form.
    void setDisplayFormat(int field, const QString& format);
    QString displayFormat(int field) const;
    void setGetTextHandler(int field, GetTextFunction handler);
    QString displayTextAt(int rowId, int field) const;

signals:
    // The rows or their order changed: views read everything again.
    void layoutReset();
    // One row's values changed in place.
    void rowChanged(int rowId);

private:
    // takeRowsFrom without telling the views.
    void swapRowsWith(MemTable& other);
    void requireField(int field) const;
    void requireEditing() const;
    void requireOpen() const;
    char* buffer();
    const char* currentRecord() const;
    const char* record(int rowId) const;
    static constexpr int kCurrent = std::numeric_limits<int>::min(); // the current row
    const char* valueRecord(int rowId, int field) const;
    void storeNumber(char* rec, int field, int value) const;
    // The order and the filtered view are a cache of the rows, the index and the filter: made
    // again here when they no longer match, the cursor untouched. keepWalk: a walk under way
    // goes on along the rows as they stood (see next()).
    void ensureOrdered(bool keepWalk = true) const;
    void rebuildView() const;
    // The rows the cursor walks: the current order, or the part of it the filter lets through.
    const std::vector<int>& view() const { return mFiltered && mFilter ? mView : mOrder; }
    // Where a row stands in rows (-1: nowhere), looked for from where the cursor last stood.
    int positionIn(const std::vector<int>& rows, int rowId) const;
    // Puts the cursor on a row; a walk that was under way ends.
    void placeCursor(int rowId, int position = -1);
    bool findKeyValues(const QStringView* values, std::size_t count);
    std::vector<quint32>& sharedCopy(const MemTable& from, int fromField, int field);
    void notifyLayout();
    void notifyRow(int rowId);

    QString mName;
    std::vector<FieldDef> mFields;
    RecordLayout mLayout;
    std::unique_ptr<RowStorage> mStorage;
    std::unique_ptr<RankIndex> mIndex;
    State mState = State::Inactive;
    int mRowCount = 0;
    std::vector<char> mBuffer;   // a stored row's copy while it is edited
    char* mEditRecord = nullptr; // the record being edited: mBuffer, or a new row's own place
    std::vector<char> mBlank;    // a new row before any value is set
    bool mSlotWritten = false;   // the next row's place holds more than the blank record
    int mEditRow = -1;           // the stored row an edit writes back to
    struct SharedCopy {
        quint64 fromSerial;
        int fromField;
        int field;
        quint64 serial;
        std::vector<quint32> ids;
    };
    std::vector<SharedCopy> mSharedCopies;

    // The cursor: the current row's id (-1: none), and whether a walk has gone past the end.
    int mCurrentRow = -1;
    bool mEof = true;

    // The current order over all rows, and the part of it the filter lets through (kept only
    // while the filter is on).
    mutable std::vector<int> mOrder;
    mutable std::vector<int> mView;
    mutable bool mViewDirty = false;
    mutable int mPositionHint = -1; // where the current row last stood
    // The rows a walk goes along after an edit moved rows under it, until it ends.
    mutable std::vector<int> mWalk;

    QString mIndexFieldNames;
    std::unique_ptr<CollationKeys> mCollation; // the locale's order, taken at creation
    QChar mDecimalPoint = u'.';

    FilterFunction mFilter;
    bool mFiltered = false;
    // Read by the window's thread while a command holds the views from another.
    std::atomic<int> mDisableCount{0};
    bool mPendingLayout = false;

    QHash<int, QString> mDisplayFormats;
    QHash<int, GetTextFunction> mGetText;
};
