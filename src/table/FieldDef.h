#pragma once

#include <QDate>
#include <QString>
#include <optional>
#include <variant>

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
