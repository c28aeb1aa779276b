/*
 * Runs one SQL statement inside a Transaction and reads its rows through a forward-only cursor.
 * Setting the SQL creates the parameter slots, executing prepares on demand, binds the values and
 * loads the first row, and next() moves on until the end flag is set. Every row lands in the same
 * buffer, mRow, which the typed readers decode through the field layout taken at prepare time. The
 * query and its transaction point at each other, so a query whose transaction goes first is
 * orphaned and can no longer run.
 */
#include "db/Query.h"

#include "db/Database.h"
#include "db/FirebirdClient.h"
#include "db/Transaction.h"
#include "platform/AnsiCodePage.h"

#include <ibase.h>

#include <algorithm>
#include <cstring>
#include <limits>

using Firebird::ThrowStatusWrapper;

namespace {

// The scale is a power of ten, so asCurrency() counts ten-thousandths: 12.34 is read as 123400.
constexpr int kCurrencyScale = -4;

// How the library lays out field i of a message.
SqlField describeField(Firebird::IMessageMetadata* metadata, ThrowStatusWrapper* status,
                       unsigned i) {
    // The lowest bit of a type only says that the field may be null. It is cleared so that types
    // compare equal to constants such as SQL_BLOB.
    return {QByteArray(metadata->getAlias(status, i)),
            metadata->getType(status, i) & ~1u,
            metadata->getScale(status, i),
            metadata->getLength(status, i),
            metadata->getOffset(status, i),
            metadata->getNullOffset(status, i)};
}

} // namespace

// The transaction keeps a plain pointer to this query, which the destructor has to take off the
// list again.
Query::Query(Transaction& transaction) : mTransaction(&transaction) {
    mTransaction->mQueries.push_back(this);
}

// The statement is freed while mTransaction is still set, since freeing it reaches the database
// through the transaction.
Query::~Query() {
    unprepare();
    if (mTransaction) {
        auto& list = mTransaction->mQueries;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

Transaction& Query::transaction() const {
    if (!mTransaction)
        throw ZelmaError(QStringLiteral("La transacción de la consulta ya no existe"));
    return *mTransaction;
}

// Unpreparing comes first because it still needs the transaction. Afterwards transaction() throws,
// and the destructor no longer touches the list.
void Query::orphan() {
    unprepare();
    mTransaction = nullptr;
}

// Earlier parameter values are dropped, so set them after the SQL. There is one slot per "?": "A =
// :X OR B = :X" has two, both named X.
void Query::setSql(const QStringList& lines) {
    unprepare();
    mLines = lines;
    mPositional = ConvertNamedParameters(sql());
    mParams.assign(mPositional.names.size(), ParamValue{});
}

void Query::setParamValue(int index, ParamValue value) {
    Q_ASSERT(index >= 0 && index < paramCount());
    mParams[static_cast<size_t>(index)] = std::move(value);
}

// The loop does not stop at the first match, because a name used twice fills two slots. Names
// compare without regard to case, and an unknown one throws.
void Query::setParamValue(const QString& name, const ParamValue& value) {
    bool found = false;
    for (int i = 0; i < mPositional.names.size(); ++i) {
        if (mPositional.names[i].compare(name, Qt::CaseInsensitive) == 0) {
            mParams[static_cast<size_t>(i)] = value;
            found = true;
        }
    }
    if (!found)
        throw ZelmaError(QStringLiteral("Parámetro no encontrado: %1").arg(name));
}

void Query::setParamNull(int index) {
    setParamValue(index, std::monostate{});
}
void Query::setParamInt(int index, qint64 value) {
    setParamValue(index, value);
}
void Query::setParamText(int index, const QString& value) {
    // The value is stored as ANSI bytes, which execute() sends without character set conversion.
    setParamValue(index, ToAnsi(value));
}
void Query::setParamDate(int index, const QDate& value) {
    // An invalid date is stored as null.
    setParamValue(index, value.isValid() ? ParamValue(value) : ParamValue());
}
void Query::setParamNull(const QString& name) {
    setParamValue(name, std::monostate{});
}
void Query::setParamInt(const QString& name, qint64 value) {
    setParamValue(name, value);
}
void Query::setParamText(const QString& name, const QString& value) {
    setParamValue(name, ToAnsi(value));
}
void Query::setParamDate(const QString& name, const QDate& value) {
    setParamValue(name, value.isValid() ? ParamValue(value) : ParamValue());
}

// Throws when the transaction is gone, when the database is not connected, or when the transaction
// is inactive and mAutoStart is off. Otherwise an active transaction is ready on return.
void Query::ensureTransaction() {
    Transaction& transaction = this->transaction();
    if (!transaction.database().connected())
        throw ZelmaError(QStringLiteral("La base de datos no está conectada"));
    if (!transaction.active()) {
        if (!mAutoStart)
            throw ZelmaError(QStringLiteral("La transacción no está activa"));
        transaction.start();
    }
}

// The new handles stay in local owners until every library call has succeeded. If one fails, they
// are released and mStatement remains empty.
void Query::prepare() {
    if (prepared())
        return;
    ensureTransaction();
    Database& database = mTransaction->database();
    // The length passed below counts these converted bytes, not the characters of the QString.
    const QByteArray text = ToAnsi(mPositional.text);
    FirebirdCallOn(database, [&](ThrowStatusWrapper* status) {
        FirebirdRef<Firebird::IStatement> statement(database.attachment()->prepare(
            status, mTransaction->handle(), static_cast<unsigned>(text.size()), text.constData(),
            SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        const unsigned type = statement->getType(status);
        FirebirdRef<Firebird::IMessageMetadata> output(statement->getOutputMetadata(status));
        const unsigned count = output->getCount(status);
        std::vector<SqlField> fields;
        fields.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            fields.push_back(describeField(output.get(), status, i));
        // The buffer holds exactly one output message; the offsets in mFields point into it.
        mRow.assign(output->getMessageLength(status), 0);
        mStatementType = type;
        mFields = std::move(fields);
        mOutput = std::move(output);
        mStatement = std::move(statement);
    });
}

// The cursor is closed before its statement is freed. A failure of either call is swallowed and
// the handle just released, so this also works after the connection is lost. The SQL and the
// parameter values are kept, so the query can be prepared again.
void Query::unprepare() {
    close();
    mOutput.reset();
    mStatement.consumeOrLetGo([&](Firebird::IStatement* statement) {
        FirebirdCallOn(transaction().database(),
                       [&](ThrowStatusWrapper* status) { statement->free(status); });
    });
    mFields.clear();
    mRow.clear();
}

// Lets the handles go without the closing and freeing calls that unprepare() makes. mFields and
// mRow keep their contents, but the end flag makes row() report no row.
void Query::abandon() {
    mCursor.reset();
    mSingletonRow = false;
    mEof = true;
    mOutput.reset();
    mStatement.reset();
}

// Any earlier result is closed first. The transaction is checked here as well as in prepare(),
// because prepare() returns at once for a statement that is already prepared, while the
// transaction may have ended since.
void Query::execute() {
    close();
    ensureTransaction();
    prepare();
    Firebird::ITransaction* handle = mTransaction->handle();
    FirebirdCallOn(mTransaction->database(), [&](ThrowStatusWrapper* status) {
        FirebirdRef<Firebird::IMessageMetadata> statementInput(
            mStatement->getInputMetadata(status));
        FirebirdRef<Firebird::IMessageMetadata> input;
        std::vector<unsigned char> inBuffer;
        // The server's own count must match the slots found by ConvertNamedParameters, or the
        // loops below would describe the wrong positions.
        if (statementInput->getCount(status) != mParams.size())
            throw ZelmaError(QStringLiteral("El número de parámetros no coincide"));
        if (!mParams.empty()) {
            // The input message is described by the types of the values supplied, not those the
            // statement expects; the server converts between them.
            FirebirdRef<Firebird::IMetadataBuilder> builder(statementInput->getBuilder(status));
            for (unsigned i = 0; i < mParams.size(); ++i) {
                const std::optional<SqlParamType> type = SqlParamTypeOf(mParams[i]);
                if (!type) {
                    // A null has no type of its own, so the statement's type is kept. The low bit
                    // marks the field as able to hold null.
                    builder->setType(status, i, statementInput->getType(status, i) | 1);
                    continue;
                }
                builder->setType(status, i, type->type | 1);
                builder->setLength(status, i, type->length);
                if (type->type == SQL_VARYING) {
                    // Character set 0 is NONE: the bytes pass unconverted.
                    builder->setCharSet(status, i, 0);
                    builder->setSubType(status, i, 0);
                }
                builder->setScale(status, i, 0);
            }
            // Offsets are known only once the finished metadata is built, which is why the values
            // are written in a second loop.
            input.reset(builder->getMetadata(status));
            inBuffer.assign(input->getMessageLength(status), 0);
            for (unsigned i = 0; i < mParams.size(); ++i)
                SqlWriteParam(mParams[i], describeField(input.get(), status, i), inBuffer);
        }
        // Without parameters both the metadata and the data pointer are null.
        void* inData = inBuffer.empty() ? nullptr : inBuffer.data();
        if (mStatementType == isc_info_sql_stmt_select ||
            mStatementType == isc_info_sql_stmt_select_for_upd) {
            // Opening the cursor reads no row; mRow is filled by fetch().
            mCursor.reset(
                mStatement->openCursor(status, handle, input.get(), inData, mOutput.get(), 0));
        } else if (!mFields.empty()) {
            // A statement with outputs but no cursor (EXECUTE PROCEDURE) yields one row.
            mStatement->execute(status, handle, input.get(), inData, mOutput.get(), mRow.data());
            // The row is already in mRow, and this flag makes next() end after it.
            mSingletonRow = true;
            mEof = false;
        } else {
            mStatement->execute(status, handle, input.get(), inData, nullptr, nullptr);
        }
    });
    // The first row is loaded at once, so the end flag tells right after execute() whether there
    // is a row.
    if (mCursor)
        fetch();
}

// Overwrites mRow with the next row. Errors are thrown, so a result other than RESULT_OK means
// there are no more rows; the cursor stays open until close().
void Query::fetch() {
    const int result = FirebirdCallOn(mTransaction->database(), [&](ThrowStatusWrapper* status) {
        return mCursor->fetchNext(status, mRow.data());
    });
    mEof = result != Firebird::IStatus::RESULT_OK;
}

// Past the end, or without a result, this does nothing.
void Query::next() {
    if (mSingletonRow) {
        mSingletonRow = false;
        mEof = true;
    } else if (mCursor && !mEof) {
        fetch();
    }
}

// Can be repeated: with no cursor only the flags are set. A failed close is not reported, and the
// cursor is released anyway.
void Query::close() {
    mSingletonRow = false;
    mEof = true;
    mCursor.consumeOrLetGo([&](Firebird::IResultSet* cursor) {
        FirebirdCallOn(transaction().database(),
                       [&](ThrowStatusWrapper* status) { cursor->close(status); });
    });
}

// The index must lie between 0 and fieldCount() - 1; Q_ASSERT checks this in debug builds only.
const SqlField& Query::field(int index) const {
    Q_ASSERT(index >= 0 && index < fieldCount());
    return mFields[static_cast<size_t>(index)];
}

// Gives an empty message when the query is not on a row. The readers below test for that before
// decoding, since mRow may still hold the bytes of an earlier row.
SqlMessage Query::row() const {
    if (mEof || mRow.empty())
        return {};
    return mRow;
}

QString Query::fieldName(int index) const {
    return FromAnsi(field(index).name);
}

// When several columns share a name the first one wins; -1 means none has it.
int Query::fieldIndex(const QString& name) const {
    for (int i = 0; i < fieldCount(); ++i)
        if (fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Being off a row also counts as null.
bool Query::isNull(int index) const {
    const SqlField& f = field(index);
    const SqlMessage message = row();
    return message.empty() || SqlIsNull(f, message);
}

// Off a row the result is 0, the same as a stored zero; isNull() tells them apart.
qint64 Query::asInt64(int index) const {
    const SqlField& f = field(index);
    const SqlMessage message = row();
    return message.empty() ? 0 : SqlScaledValue(f, message, 0);
}

// Values that do not fit are refused, not cut: 2147483648 throws.
int Query::asInt(int index) const {
    const qint64 value = asInt64(index);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw ZelmaError(QStringLiteral("No es posible convertir un número fuera de rango"));
    return static_cast<int>(value);
}

qint64 Query::asCurrency(int index) const {
    const SqlField& f = field(index);
    const SqlMessage message = row();
    return message.empty() ? 0 : SqlScaledValue(f, message, kCurrencyScale);
}

QDate Query::asDate(int index) const {
    const SqlField& f = field(index);
    const SqlMessage message = row();
    return message.empty() ? QDate() : SqlDateValue(f, message);
}

QString Query::asText(int index) const {
    const SqlField& f = field(index);
    const SqlMessage message = row();
    if (message.empty())
        return {};
    // A blob holds only its id in the row; its text is fetched through the connection.
    if (f.type == SQL_BLOB)
        return SqlIsNull(f, message) ? QString() : FromAnsi(readBlob(f));
    return SqlTextValue(f, message);
}

// The caller must have checked that there is a current row and that the field is not null, because
// the id is taken straight from mRow.
QByteArray Query::readBlob(const SqlField& f) const {
    ISC_QUAD id;
    // Copied bytewise, so the field's position in the buffer need not suit the alignment of
    // ISC_QUAD.
    std::memcpy(&id, mRow.data() + f.offset, sizeof id);
    QByteArray bytes;
    Database& database = mTransaction->database();
    FirebirdCallOn(database, [&](ThrowStatusWrapper* status) {
        FirebirdRef<Firebird::IBlob> blob(
            database.attachment()->openBlob(status, mTransaction->handle(), &id, 0, nullptr));
        char buffer[16384];
        for (;;) {
            unsigned got = 0;
            const int result = blob->getSegment(status, sizeof buffer, buffer, &got);
            // RESULT_SEGMENT means the segment was longer than the buffer and its rest comes with
            // the next call. A segment of 20000 bytes arrives as 16384 bytes with that result,
            // then 3616 with RESULT_OK.
            if (result != Firebird::IStatus::RESULT_OK &&
                result != Firebird::IStatus::RESULT_SEGMENT)
                break;
            bytes.append(buffer, got);
        }
        // A successful close releases the blob, so the owner must forget it. If closing fails, the
        // error reaches the caller and the owner releases the handle.
        blob.consume([&](Firebird::IBlob* handle) { handle->close(status); });
    });
    return bytes;
}
