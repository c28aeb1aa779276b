#pragma once

#include "db/FirebirdRef.h"
#include "db/NamedParameters.h"
#include "db/SqlValues.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

namespace Firebird {
class IStatement;
class IMessageMetadata;
class IResultSet;
} // namespace Firebird
class Transaction;

// One SQL statement on a transaction. Named parameters (:name) are turned into positions when
// the text is set; values are set by position or by name and kept until the text changes.
// Rows are read through one output buffer per statement, so fields are read in place.
// A query outlived by its transaction keeps its text and values but refuses to run.
class Query {
public:
    explicit Query(Transaction& transaction);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // When on, prepare and execute start the transaction if it is not active.
    void setAutoStartTransaction(bool on) { mAutoStart = on; }
    // Throws ZelmaError once the transaction is gone.
    Transaction& transaction() const;

    // The statement as lines; the text sent is the lines joined by line breaks.
    void setSql(const QStringList& lines);
    const QStringList& sqlLines() const { return mLines; }
    QString sql() const { return mLines.join(u'\n'); }

    int paramCount() const { return static_cast<int>(mParams.size()); }
    void setParamNull(int index);
    void setParamInt(int index, qint64 value);
    void setParamText(int index, const QString& value);
    void setParamDate(int index, const QDate& value);
    // By name (case-insensitive, without the colon): sets every position that name holds.
    // Throws ZelmaError for a name the statement does not have.
    void setParamNull(const QString& name);
    void setParamInt(const QString& name, qint64 value);
    void setParamText(const QString& name, const QString& value);
    void setParamDate(const QString& name, const QDate& value);

    void prepare();
    bool prepared() const { return bool(mStatement); }
    // Frees the prepared statement (a table it uses can then be altered or dropped); the text
    // and the parameter values stay.
    void unprepare();
    // Prepares when needed; a select opens a cursor positioned on its first row.
    void execute();
    // Closes the cursor; the statement stays prepared.
    void close();
    bool isOpen() const { return mCursor || mSingletonRow; }
    bool eof() const { return mEof; }
    void next();

    int fieldCount() const { return static_cast<int>(mFields.size()); }
    QString fieldName(int index) const;
    // -1 when no field has that name (case-insensitive).
    int fieldIndex(const QString& name) const;

    // Field values of the current row; a null reads as 0, empty text or an invalid date.
    bool isNull(int index) const;
    int asInt(int index) const;
    qint64 asInt64(int index) const;
    // Fixed-width text without its trailing blanks; bytes read through the ANSI code page.
    QString asText(int index) const;
    QDate asDate(int index) const;
    // The exact amount in ten-thousandths; more than four decimals round half to even.
    qint64 asCurrency(int index) const;

private:
    friend class Database;
    friend class Transaction;
    using ParamValue = SqlParam;

    void setParamValue(int index, ParamValue value);
    void setParamValue(const QString& name, const ParamValue& value);
    void ensureTransaction();
    void fetch();
    // For a lost connection: drops the handles without asking the library.
    void abandon();
    // Called by the transaction as it goes: the statement ends and the query refuses to run.
    void orphan();
    const SqlField& field(int index) const;
    // The current row's message; empty when there is none.
    SqlMessage row() const;
    QByteArray readBlob(const SqlField& f) const;

    Transaction* mTransaction;
    bool mAutoStart = false;
    QStringList mLines;
    PositionalStatement mPositional;
    std::vector<ParamValue> mParams;

    FirebirdRef<Firebird::IStatement> mStatement;
    FirebirdRef<Firebird::IMessageMetadata> mOutput;
    unsigned mStatementType = 0;
    std::vector<SqlField> mFields;
    std::vector<unsigned char> mRow;
    FirebirdRef<Firebird::IResultSet> mCursor;
    bool mSingletonRow = false;
    bool mEof = true;
};
