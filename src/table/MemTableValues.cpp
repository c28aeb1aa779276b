// The values of a table's rows by field: read from a stored row or the current one, written
// into the row being edited, read from texts, and copied from another table's rows.
#include "table/MemTable.h"

#include "seams/Error.h"
#include "table/FieldParsing.h"

#include <algorithm>
#include <cassert>

// ---- values --------------------------------------------------------------------------------

// The record a value is read from: a stored row's, or with kCurrent the current row's (its
// edit buffer while it is edited).
const char* MemTable::valueRecord(int rowId, int field) const {
    requireField(field);
    return rowId == kCurrent ? currentRecord() : record(rowId);
}

bool MemTable::isNull(int field) const {
    return isNullAt(kCurrent, field);
}

bool MemTable::isNullAt(int rowId, int field) const {
    return NullBit(valueRecord(rowId, field), field);
}

int MemTable::asInt(int field) const {
    return intAt(kCurrent, field);
}

int MemTable::intAt(int rowId, int field) const {
    const char* rec = valueRecord(rowId, field);
    return NullBit(rec, field) ? 0 : ReadAs<qint32>(rec + mLayout.offset[field]);
}

QString MemTable::asText(int field) const {
    return textAt(kCurrent, field);
}

QString MemTable::textAt(int rowId, int field) const {
    const char* rec = valueRecord(rowId, field);
    if (NullBit(rec, field))
        return {};
    if (mFields[field].type != FieldType::Text)
        return displayTextAt(rowId == kCurrent ? currentRowId() : rowId, field);
    return mStorage->text(rec, field);
}

QDate MemTable::asDate(int field) const {
    return dateAt(kCurrent, field);
}

QDate MemTable::dateAt(int rowId, int field) const {
    const char* rec = valueRecord(rowId, field);
    return NullBit(rec, field) ? QDate()
                               : DateOfSerial(ReadAs<qint32>(rec + mLayout.offset[field]));
}

Currency MemTable::asCurrency(int field) const {
    return currencyAt(kCurrent, field);
}

Currency MemTable::currencyAt(int rowId, int field) const {
    const char* rec = valueRecord(rowId, field);
    return NullBit(rec, field) ? Currency{} : Currency{ReadAs<qint64>(rec + mLayout.offset[field])};
}

bool MemTable::asBool(int field) const {
    return boolAt(kCurrent, field);
}

bool MemTable::boolAt(int rowId, int field) const {
    const char* rec = valueRecord(rowId, field);
    return !NullBit(rec, field) && rec[mLayout.offset[field]] != 0;
}

void MemTable::setNull(int field) {
    requireField(field);
    SetNullBit(buffer(), field, true);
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
        WriteAs<qint32>(rec + mLayout.offset[field], value);
        break;
    case FieldType::Currency:
        WriteAs<qint64>(rec + mLayout.offset[field], qint64(value) * 10000);
        break;
    case FieldType::Boolean:
        rec[mLayout.offset[field]] = value != 0;
        break;
    case FieldType::Text:
        assert(false && "a text field takes no number");
        return;
    }
    SetNullBit(rec, field, false);
}

void MemTable::setString(int field, const QString& value) {
    requireField(field);
    if (mFields[field].type != FieldType::Text) {
        setText(field, value);
        return;
    }
    char* rec = buffer();
    mStorage->writeText(rec, field, value);
}

void MemTable::setQDate(int field, QDate value) {
    requireField(field);
    if (!value.isValid()) {
        setNull(field);
        return;
    }
    setInt(field, SerialOfDate(value));
}

void MemTable::setDate(int field, double serialDays) {
    requireField(field);
    setInt(field, CheckedDaySerial(serialDays));
}

void MemTable::setCurrency(int field, Currency value) {
    requireField(field);
    char* rec = buffer();
    if (mFields[field].type != FieldType::Currency) {
        setInt(field, int(value.units / 10000));
        return;
    }
    WriteAs<qint64>(rec + mLayout.offset[field], value.units);
    SetNullBit(rec, field, false);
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

// The field's own reading of a text (recon/table/FieldParsing); an empty text leaves a non-text
// field null.
void MemTable::setText(int field, QStringView text) {
    requireField(field);
    const FieldType type = mFields[field].type;
    if (type == FieldType::Text) {
        char* rec = buffer();
        mStorage->writeText(rec, field, text);
        return;
    }
    if (text.isEmpty()) {
        setNull(field);
        return;
    }
    switch (type) {
    case FieldType::Integer:
        setInt(field, ParseIntegerText(text, mDecimalPoint));
        return;
    case FieldType::Currency:
        setCurrency(field, ParseCurrencyText(text, mDecimalPoint));
        return;
    case FieldType::Date:
        setDate(field, ParseDateText(text, mDecimalPoint));
        return;
    case FieldType::Boolean:
        setBool(field, ParseBooleanText(text));
        return;
    case FieldType::Text:
        break;
    }
}

// ---- values across tables ------------------------------------------------------------------

void MemTable::copyFieldFrom(int field, const MemTable& from, int fromRowId, int fromField) {
    requireField(field);
    from.requireField(fromField);
    char* rec = buffer();
    const char* source = from.record(fromRowId);
    const FieldType type = from.mFields[fromField].type;
    if (NullBit(source, fromField)) {
        SetNullBit(rec, field, true);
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
    const char* value = source + from.mLayout.offset[fromField];
    char* to = rec + mLayout.offset[field];
    const bool inlined = mLayout.inlineText[field];
    if (type != FieldType::Text) {
        std::memcpy(to, value, mLayout.valueSize(field));
    } else if (inlined && from.mLayout.inlineText[fromField]) {
        // Both hold code-page bytes, a character each.
        const int length = std::min(static_cast<unsigned char>(value[0]),
                                    static_cast<unsigned char>(mFields[field].width));
        to[0] = char(length);
        std::memcpy(to + 1, value + 1, length);
    } else if (!inlined && !from.mLayout.inlineText[fromField]) {
        // A few shared texts (warehouses, concepts) are copied for a million rows: what each of
        // the other table's ids became here is kept, and interned only once.
        std::vector<quint32>& ids = sharedCopy(from, fromField, field);
        const quint32 fromId = ReadAs<quint32>(value);
        if (fromId >= ids.size())
            ids.resize(std::size_t(fromId) + 1, 0);
        if (ids[fromId] == 0) {
            mStorage->writeText(rec, field, from.mStorage->pool(fromField).text(fromId));
            ids[fromId] = ReadAs<quint32>(to) + 1;
        }
        WriteAs<quint32>(to, ids[fromId] - 1);
    } else {
        QString scratch;
        mStorage->writeText(rec, field, from.mStorage->storedText(source, fromField, scratch));
    }
    SetNullBit(rec, field, false);
}

// The ids another table's shared texts of one field became in one of this table's fields
// (0: not copied yet, else id + 1). Both tables' storage stays as it was while they are used:
// each storage is told apart by its serial.
std::vector<quint32>& MemTable::sharedCopy(const MemTable& from, int fromField, int field) {
    const quint64 fromSerial = from.mStorage->serial();
    const quint64 serial = mStorage->serial();
    for (SharedCopy& c : mSharedCopies)
        if (c.fromSerial == fromSerial && c.fromField == fromField && c.field == field &&
            c.serial == serial)
            return c.ids;
    // Tables of other searches are gone; their entries go with them.
    std::erase_if(mSharedCopies, [&](const SharedCopy& c) { return c.serial != serial; });
    mSharedCopies.push_back({fromSerial, fromField, field, serial, {}});
    return mSharedCopies.back().ids;
}

bool MemTable::sameTextAt(int rowId, int field, const MemTable& other, int otherRowId,
                          int otherField) const {
    requireField(field);
    other.requireField(otherField);
    const char* rec = record(rowId);
    const char* otherRec = other.record(otherRowId);
    if (mFields[field].type != FieldType::Text || other.mFields[otherField].type != FieldType::Text)
        return textAt(rowId, field) == other.textAt(otherRowId, otherField);
    if (mLayout.inlineText[field] && other.mLayout.inlineText[otherField]) {
        // Code-page bytes map one to one onto characters: equal bytes, equal texts.
        const char* a = rec + mLayout.offset[field];
        const char* b = otherRec + other.mLayout.offset[otherField];
        const int la = NullBit(rec, field) ? 0 : static_cast<unsigned char>(a[0]);
        const int lb = NullBit(otherRec, otherField) ? 0 : static_cast<unsigned char>(b[0]);
        return la == lb && std::memcmp(a + 1, b + 1, la) == 0;
    }
    QString scratch;
    QString otherScratch;
    return mStorage->storedText(rec, field, scratch) ==
           other.mStorage->storedText(otherRec, otherField, otherScratch);
}
