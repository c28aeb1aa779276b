#include "db/Query.h"

#include "db/Database.h"
#include "db/FirebirdClient.h"
#include "db/Transaction.h"
#include "platform/AnsiCodePage.h"

#include <QtNumeric>
#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using Firebird::ThrowStatusWrapper;

namespace {

constexpr int kCurrencyScale = -4;
// Firebird counts dates in days from 17 November 1858.
const QDate kDateBase(1858, 11, 17);

// Holds a reference-counted interface for the length of a scope.
template <typename T> struct Held {
    T* ptr = nullptr;
    ~Held() {
        if (ptr)
            ptr->release();
    }
    T* operator->() const { return ptr; }
};

template <typename T> T readAs(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

qint64 powerOfTen(int exponent) {
    qint64 result = 1;
    while (exponent-- > 0)
        result *= 10;
    return result;
}

[[noreturn]] void conversionError(const QString& what) {
    throw ZelmaError(QStringLiteral("No es posible convertir %1").arg(what));
}

// value * 10^(from - to) exactly; digits dropped round half to even.
qint64 rescale(qint64 value, int from, int to) {
    if (from == to)
        return value;
    if (from > to) {
        const int shift = from - to;
        qint64 result;
        if (shift > 18 || qMulOverflow(value, powerOfTen(shift), &result))
            conversionError(QStringLiteral("un número fuera de rango"));
        return result;
    }
    const int shift = to - from;
    if (shift > 18)
        return 0;
    const qint64 divisor = powerOfTen(shift);
    qint64 quotient = value / divisor;
    const qint64 remainder = value % divisor;
    const qint64 twice = (remainder < 0 ? -remainder : remainder) * 2;
    const qint64 sign = value < 0 ? -1 : 1;
    if (twice > divisor || (twice == divisor && (quotient % 2) != 0))
        quotient += sign;
    return quotient;
}

qint64 roundDouble(double value) {
    const double rounded = std::nearbyint(value);
    if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18)
        conversionError(QStringLiteral("un número fuera de rango"));
    return static_cast<qint64>(rounded);
}

QString scaledText(qint64 value, int scale) {
    if (scale >= 0)
        return QString::number(value) + QString(scale, u'0');
    const bool negative = value < 0;
    // Digits of the magnitude, computed without negating the smallest value.
    QString digits = QString::number(value).remove(u'-');
    const int decimals = -scale;
    if (digits.size() <= decimals)
        digits = QString(decimals - digits.size() + 1, u'0') + digits;
    digits.insert(digits.size() - decimals, u'.');
    return negative ? u'-' + digits : digits;
}

} // namespace

Query::Query(Transaction& transaction) : mTransaction(transaction) {
    mTransaction.mQueries.push_back(this);
}

Query::~Query() {
    unprepare();
    auto& list = mTransaction.mQueries;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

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
    setParamValue(index, ToAnsi(value));
}
void Query::setParamDate(int index, const QDate& value) {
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

void Query::ensureTransaction() {
    if (!mTransaction.database().connected())
        throw ZelmaError(QStringLiteral("La base de datos no está conectada"));
    if (!mTransaction.active()) {
        if (!mAutoStart)
            throw ZelmaError(QStringLiteral("La transacción no está activa"));
        mTransaction.start();
    }
}

void Query::prepare() {
    if (prepared())
        return;
    ensureTransaction();
    const QByteArray text = ToAnsi(mPositional.text);
    FirebirdCallOn(mTransaction.database(), [&](ThrowStatusWrapper* status) {
        mStatement = mTransaction.database().attachment()->prepare(
            status, mTransaction.handle(), static_cast<unsigned>(text.size()), text.constData(),
            SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        mStatementType = mStatement->getType(status);
        mOutput = mStatement->getOutputMetadata(status);
        const unsigned count = mOutput->getCount(status);
        mFields.clear();
        mFields.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            mFields.push_back({QByteArray(mOutput->getAlias(status, i)),
                               mOutput->getType(status, i) & ~1u, mOutput->getSubType(status, i),
                               mOutput->getScale(status, i), mOutput->getLength(status, i),
                               mOutput->getOffset(status, i), mOutput->getNullOffset(status, i)});
        }
        mRow.assign(mOutput->getMessageLength(status), 0);
    });
}

void Query::unprepare() {
    close();
    if (mOutput)
        mOutput->release();
    mOutput = nullptr;
    if (mStatement) {
        try {
            FirebirdCallOn(mTransaction.database(),
                           [&](ThrowStatusWrapper* status) { mStatement->free(status); });
        } catch (const FirebirdError&) {
            // free releases the interface only when it succeeds.
            mStatement->release();
        }
    }
    mStatement = nullptr;
    mFields.clear();
    mRow.clear();
}

void Query::abandon() {
    if (mCursor)
        mCursor->release();
    mCursor = nullptr;
    mSingletonRow = false;
    mEof = true;
    if (mOutput)
        mOutput->release();
    mOutput = nullptr;
    if (mStatement)
        mStatement->release();
    mStatement = nullptr;
}

void Query::execute() {
    close();
    ensureTransaction();
    prepare();
    FirebirdCallOn(mTransaction.database(), [&](ThrowStatusWrapper* status) {
        Held<Firebird::IMessageMetadata> statementInput{mStatement->getInputMetadata(status)};
        Held<Firebird::IMessageMetadata> input;
        std::vector<unsigned char> inBuffer;
        if (statementInput->getCount(status) != mParams.size())
            throw ZelmaError(QStringLiteral("El número de parámetros no coincide"));
        if (!mParams.empty()) {
            // Each value travels in its own type; the server converts it to the column's.
            Held<Firebird::IMetadataBuilder> builder{statementInput->getBuilder(status)};
            for (unsigned i = 0; i < mParams.size(); ++i) {
                const ParamValue& value = mParams[i];
                if (std::holds_alternative<qint64>(value)) {
                    builder->setType(status, i, SQL_INT64 | 1);
                    builder->setLength(status, i, sizeof(qint64));
                    builder->setScale(status, i, 0);
                } else if (const auto* text = std::get_if<QByteArray>(&value)) {
                    if (text->size() > 32765)
                        throw ZelmaError(QStringLiteral("Texto demasiado largo para un parámetro"));
                    builder->setType(status, i, SQL_VARYING | 1);
                    builder->setLength(status, i,
                                       static_cast<unsigned>(qMax<qsizetype>(1, text->size())));
                    // Character set 0 is NONE: the bytes pass unconverted.
                    builder->setCharSet(status, i, 0);
                    builder->setSubType(status, i, 0);
                    builder->setScale(status, i, 0);
                } else if (std::holds_alternative<QDate>(value)) {
                    builder->setType(status, i, SQL_TYPE_DATE | 1);
                    builder->setLength(status, i, sizeof(ISC_DATE));
                    builder->setScale(status, i, 0);
                } else {
                    builder->setType(status, i, statementInput->getType(status, i) | 1);
                }
            }
            input.ptr = builder->getMetadata(status);
            inBuffer.assign(input->getMessageLength(status), 0);
            for (unsigned i = 0; i < mParams.size(); ++i) {
                unsigned char* target = inBuffer.data() + input->getOffset(status, i);
                const ParamValue& value = mParams[i];
                const ISC_SHORT isNull = std::holds_alternative<std::monostate>(value) ? -1 : 0;
                std::memcpy(inBuffer.data() + input->getNullOffset(status, i), &isNull,
                            sizeof isNull);
                if (const auto* number = std::get_if<qint64>(&value)) {
                    std::memcpy(target, number, sizeof *number);
                } else if (const auto* text = std::get_if<QByteArray>(&value)) {
                    const auto length = static_cast<ISC_USHORT>(text->size());
                    std::memcpy(target, &length, sizeof length);
                    std::memcpy(target + sizeof length, text->constData(), length);
                } else if (const auto* date = std::get_if<QDate>(&value)) {
                    const auto days = static_cast<ISC_DATE>(kDateBase.daysTo(*date));
                    std::memcpy(target, &days, sizeof days);
                }
            }
        }
        void* inData = inBuffer.empty() ? nullptr : inBuffer.data();
        if (mStatementType == isc_info_sql_stmt_select ||
            mStatementType == isc_info_sql_stmt_select_for_upd) {
            mCursor = mStatement->openCursor(status, mTransaction.handle(), input.ptr, inData,
                                             mOutput, 0);
        } else if (!mFields.empty()) {
            // A statement with outputs but no cursor (EXECUTE PROCEDURE) yields one row.
            mStatement->execute(status, mTransaction.handle(), input.ptr, inData, mOutput,
                                mRow.data());
            mSingletonRow = true;
            mEof = false;
        } else {
            mStatement->execute(status, mTransaction.handle(), input.ptr, inData, nullptr, nullptr);
        }
    });
    if (mCursor)
        fetch();
}

void Query::fetch() {
    const int result = FirebirdCallOn(mTransaction.database(), [&](ThrowStatusWrapper* status) {
        return mCursor->fetchNext(status, mRow.data());
    });
    mEof = result != Firebird::IStatus::RESULT_OK;
}

void Query::next() {
    if (mSingletonRow) {
        mSingletonRow = false;
        mEof = true;
    } else if (mCursor && !mEof) {
        fetch();
    }
}

void Query::close() {
    mSingletonRow = false;
    mEof = true;
    if (!mCursor)
        return;
    try {
        FirebirdCallOn(mTransaction.database(),
                       [&](ThrowStatusWrapper* status) { mCursor->close(status); });
    } catch (const FirebirdError&) {
        // A cursor on a lost connection cannot be closed on the server; only let it go here.
        mCursor->release();
    }
    mCursor = nullptr;
}

const Query::Field& Query::field(int index) const {
    Q_ASSERT(index >= 0 && index < fieldCount());
    return mFields[static_cast<size_t>(index)];
}

QString Query::fieldName(int index) const {
    return FromAnsi(field(index).name);
}

int Query::fieldIndex(const QString& name) const {
    for (int i = 0; i < fieldCount(); ++i)
        if (fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool Query::isNull(int index) const {
    const Field& f = field(index);
    if (mEof || mRow.empty())
        return true;
    return readAs<ISC_SHORT>(mRow.data() + f.nullOffset) != 0;
}

qint64 Query::scaledValue(const Field& f, int targetScale) const {
    const unsigned char* p = data(f);
    switch (f.type) {
    case SQL_SHORT:
        return rescale(readAs<ISC_SHORT>(p), f.scale, targetScale);
    case SQL_LONG:
        return rescale(readAs<ISC_LONG>(p), f.scale, targetScale);
    case SQL_INT64:
        return rescale(readAs<ISC_INT64>(p), f.scale, targetScale);
    case SQL_FLOAT:
        return roundDouble(readAs<float>(p) * std::pow(10.0, -targetScale));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return roundDouble(readAs<double>(p) * std::pow(10.0, -targetScale));
    case SQL_BOOLEAN:
        return rescale(*p ? 1 : 0, 0, targetScale);
    case SQL_TEXT:
    case SQL_VARYING: {
        const QString text = asText(static_cast<int>(&f - mFields.data())).trimmed();
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (!ok)
            throw ZelmaError(QStringLiteral("'%1' no es un valor entero válido").arg(text));
        return rescale(value, 0, targetScale);
    }
    default:
        conversionError(QStringLiteral("el campo %1 a número").arg(FromAnsi(f.name)));
    }
}

qint64 Query::asInt64(int index) const {
    if (isNull(index))
        return 0;
    return scaledValue(field(index), 0);
}

int Query::asInt(int index) const {
    const qint64 value = asInt64(index);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        conversionError(QStringLiteral("un número fuera de rango"));
    return static_cast<int>(value);
}

qint64 Query::asCurrency(int index) const {
    if (isNull(index))
        return 0;
    return scaledValue(field(index), kCurrencyScale);
}

QDate Query::asDate(int index) const {
    if (isNull(index))
        return {};
    const Field& f = field(index);
    switch (f.type) {
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
        return kDateBase.addDays(readAs<ISC_DATE>(data(f)));
    default:
        conversionError(QStringLiteral("el campo %1 a fecha").arg(FromAnsi(f.name)));
    }
}

QString Query::asText(int index) const {
    if (isNull(index))
        return {};
    const Field& f = field(index);
    const unsigned char* p = data(f);
    switch (f.type) {
    case SQL_TEXT: {
        const auto* chars = reinterpret_cast<const char*>(p);
        qsizetype length = f.length;
        while (length > 0 && chars[length - 1] == ' ')
            --length;
        return FromAnsi(chars, length);
    }
    case SQL_VARYING:
        return FromAnsi(reinterpret_cast<const char*>(p) + sizeof(ISC_USHORT),
                        readAs<ISC_USHORT>(p));
    case SQL_SHORT:
        return scaledText(readAs<ISC_SHORT>(p), f.scale);
    case SQL_LONG:
        return scaledText(readAs<ISC_LONG>(p), f.scale);
    case SQL_INT64:
        return scaledText(readAs<ISC_INT64>(p), f.scale);
    case SQL_FLOAT:
        return QString::number(readAs<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return QString::number(readAs<double>(p), 'g', 15);
    case SQL_BOOLEAN:
        return *p ? QStringLiteral("True") : QStringLiteral("False");
    case SQL_TYPE_DATE:
        return asDate(index).toString(Qt::ISODate);
    case SQL_TIMESTAMP: {
        const auto time = readAs<ISC_TIME>(p + sizeof(ISC_DATE));
        return asDate(index).toString(Qt::ISODate) + u' ' +
               QTime::fromMSecsSinceStartOfDay(static_cast<int>(time / 10)).toString(Qt::ISODate);
    }
    case SQL_TYPE_TIME:
        return QTime::fromMSecsSinceStartOfDay(static_cast<int>(readAs<ISC_TIME>(p) / 10))
            .toString(Qt::ISODate);
    case SQL_BLOB:
        return FromAnsi(readBlob(f));
    default:
        conversionError(QStringLiteral("el campo %1 a texto").arg(FromAnsi(f.name)));
    }
}

QByteArray Query::readBlob(const Field& f) const {
    ISC_QUAD id = readAs<ISC_QUAD>(data(f));
    QByteArray bytes;
    FirebirdCallOn(mTransaction.database(), [&](ThrowStatusWrapper* status) {
        Firebird::IBlob* blob = mTransaction.database().attachment()->openBlob(
            status, mTransaction.handle(), &id, 0, nullptr);
        try {
            char buffer[16384];
            for (;;) {
                unsigned got = 0;
                const int result = blob->getSegment(status, sizeof buffer, buffer, &got);
                if (result != Firebird::IStatus::RESULT_OK &&
                    result != Firebird::IStatus::RESULT_SEGMENT)
                    break;
                bytes.append(buffer, got);
            }
            blob->close(status);
        } catch (...) {
            blob->release();
            throw;
        }
    });
    return bytes;
}
