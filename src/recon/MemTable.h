#pragma once

#include "link/TableSink.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class CollationKeys;

namespace memtable_detail {
// An inline text as a key: its length byte and up to fifteen bytes, the rest zero.
struct InlineKey {
    std::array<char, 16> bytes{};
    friend bool operator==(const InlineKey& a, const InlineKey& b) {
        // Two words, not a call: keys are compared by the million.
        quint64 a0, a1, b0, b1;
        std::memcpy(&a0, a.bytes.data(), 8);
        std::memcpy(&a1, a.bytes.data() + 8, 8);
        std::memcpy(&b0, b.bytes.data(), 8);
        std::memcpy(&b1, b.bytes.data() + 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
};
} // namespace memtable_detail

enum class FieldType { Integer, Text, Date, Currency, Boolean };

// An amount held as a whole number of ten-thousandths, as the currency fields keep it.
struct Currency {
    qint64 units = 0;
    static Currency fromDouble(double value); // rounded to the nearest ten-thousandth, ties even
    double toDouble() const { return double(units) / 10000.0; }
    friend bool operator==(Currency a, Currency b) { return a.units == b.units; }
};

// A value handed to appendRecord: null, integer, text, date, amount or boolean.
using FieldValue = std::variant<std::monostate, int, QString, QDate, Currency, bool>;

struct FieldDef {
    QString name;
    FieldType type;
    int width = 0;                   // text fields keep at most this many characters
    std::optional<bool> boolDefault; // the declared default of a new row, if any
    std::optional<int> intDefault;
};

// The in-memory table the comparison works on: declared fields with defaults, a cursor, row
// editing, one sorted text index with key search, a record filter, bookmarks, and attached
// views that can be suspended. Rows are fixed-size records in chunked storage so that a million
// of them stay small; short texts are stored inline, longer ones shared.
class MemTable : public QObject, public TableSink {
    Q_OBJECT
    struct Layout;
    struct Storage;
    struct IndexState;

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
    bool controlsDisabled() const { return mDisableCount > 0; }

    // Appends and posts one row; the values fill the first fields in declaration order.
    void appendRecord(std::initializer_list<FieldValue> values);
    void edit();

    // Cursor over the rows in the current order, honouring the filter while it is on.
    void first();
    void next();
    bool eof() const { return mEof; }
    int recordCount() const;  // rows the cursor can reach
    int currentRowId() const; // -1 when the view is empty
    int currentPosition() const { return mPos; }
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
    // (linguistic, case-sensitive). Setting the index field names makes it the current order.
    void addIndex(const QString& indexName, const QString& fieldNames);
    void setIndexFieldNames(const QString& fieldNames);
    QString indexFieldNames() const { return mIndexFieldNames; }
    void deleteIndexes();
    QStringList indexNames() const { return mIndexNames; }
    // Positions on the first row in index order whose key equals the values given.
    bool findKey(const QStringList& values);
    bool findKey(QStringView first, QStringView second);

    // Finds rows of this table by the key of another table's rows: the first row in index order
    // whose key equals the other row's, as findKey with that row's key texts would, the filter
    // aside and the cursor left where it is. The other table holds fields of the same names.
    // Texts are matched in their stored form, never made into strings, and searches asked in
    // key order cost a few steps each.
    class KeySearch {
    public:
        KeySearch(MemTable& in, const MemTable& of);
        ~KeySearch();
        KeySearch(const KeySearch&) = delete;
        KeySearch& operator=(const KeySearch&) = delete;
        int firstRowFor(int ofRowId); // -1 when there is none
        // The same among the rows present when the order was last made, leaving out those
        // appended since: a result that rows appended later cannot change.
        int indexedRowFor(int ofRowId);
        // Among the rows appended since the order was made only.
        int pendingRowFor(int ofRowId);
        // indexedRowFor for every row of the other table, by position in its order, in one
        // pass along both orders; empty where keys can match other than by identical texts,
        // or the other table's order is filtered, stale or lacks rows appended since.
        std::vector<int> indexedRowsInOrder();
        // Asks the memory for the slots of an of-row's texts, some rows ahead of the search,
        // once its record is at hand (MemTable::prefetchRow), so that the waits overlap.
        void prefetchLookup(int ofRowId);

    private:
        struct Field;
        IndexState& ready();
        int find(int ofRowId, bool inOrder, bool appended);
        bool lookUp(int ofRowId, quint32* ranks, memtable_detail::InlineKey* parts, bool& held,
                    bool wantRanks);
        struct Translation;
        const Translation* translation();
        memtable_detail::InlineKey inlinePart(const char* rec, const Field& f) const;
        MemTable& mIn;
        const MemTable& mOf;
        std::vector<Field> mFields;
        quint64 mBuilds = 0;
        std::unique_ptr<Translation> mTranslation;
    };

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
    // The views are about to be held: until layoutReset the rows may change under them
    // unannounced, so a view keeps what it shows now.
    void controlsSuspending();

private:
    void requireField(int field) const;
    void requireEditing() const;
    void requireOpen() const;
    char* buffer();
    const char* currentRecord() const;
    const char* record(int rowId) const;
    void storeNumber(char* rec, int field, int value) const;
    void rebuildView();
    void ensureIndexed() const;
    void buildIndex() const;
    void mergePending() const;
    // The rows the cursor walks: the current order, or the part of it the filter lets through.
    const std::vector<int>& view() const { return mFiltered && mFilter ? mView : mOrder; }
    void writeText(char* rec, int field, QStringView text);
    int findInOrder(const quint32* key, std::size_t count) const;
    bool findKeyValues(const QStringView* values, std::size_t count);
    // What the index knows of a text: its rank at the last build (0: none) and, when a row can
    // hold it, the form it is stored in.
    struct KeyLookup {
        quint32 rank = 0;
        bool held = false;
        memtable_detail::InlineKey part;
    };
    KeyLookup lookupText(std::size_t indexField, QStringView text) const;
    memtable_detail::InlineKey storedKeyPart(const char* rec, int field) const;
    int pendingRowFor(const memtable_detail::InlineKey* parts, std::size_t count) const;
    QStringView storedText(const char* rec, int field, QString& scratch) const;
    std::vector<quint32>& sharedCopy(const MemTable& from, int fromField, int field);
    void notifyLayout();
    void notifyRow(int rowId);
    void placeCursor(int rowId);

    QString mName;
    std::vector<FieldDef> mFields;
    std::unique_ptr<Layout> mLayout;
    std::unique_ptr<Storage> mStorage;
    std::unique_ptr<IndexState> mIndex;
    State mState = State::Inactive;
    int mRowCount = 0;
    std::vector<char> mBuffer;   // a stored row's copy while it is edited
    char* mEditRecord = nullptr; // the record being edited: mBuffer, or a new row's own place
    std::vector<char> mBlank;    // a new row before any value is set
    bool mSlotWritten = false;   // the next row's place holds more than the blank record
    int mEditRow = -1;
    int mAsideRow = -1; // the row editRow edits, away from the cursor
    struct SharedCopy {
        quint64 fromSerial;
        int fromField;
        int field;
        quint64 serial;
        std::vector<quint32> ids;
    };
    std::vector<SharedCopy> mSharedCopies;

    // The current order over all rows, and the part of it the filter lets through (kept only
    // while the filter is on).
    mutable std::vector<int> mOrder;
    mutable std::vector<int> mView;
    mutable bool mViewDirty = false;
    int mPos = -1;
    bool mEof = true;

    QString mIndexFieldNames;
    QStringList mIndexNames;
    QString mIndexFields;                      // fields of the index that was added
    std::unique_ptr<CollationKeys> mCollation; // the locale's order, taken at creation
    QChar mDecimalPoint = u'.';

    FilterFunction mFilter;
    bool mFiltered = false;
    int mDisableCount = 0;
    bool mPendingLayout = false;

    QHash<int, QString> mDisplayFormats;
    QHash<int, GetTextFunction> mGetText;
};
