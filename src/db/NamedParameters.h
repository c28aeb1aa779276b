#pragma once

#include <QString>
#include <QStringList>

// A statement with its named parameters (:name) replaced by "?" for the server.
struct PositionalStatement {
    QString text;
    // One entry per "?", in order: the name as written without the colon, or empty for a "?"
    // that was already positional. A name used twice fills two positions.
    QStringList names;
};

// Turns :name into "?" everywhere except inside string literals (also q'...' ones), quoted
// identifiers and comments, which are copied unchanged.
PositionalStatement ConvertNamedParameters(const QString& sql);
