#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

// A written workbook as an outside reader sees it: openpyxl's reading, through
// dump_workbook.py, as {"sheets": [{"name", "merged", "maxRow", "freeze", "cells": {"A1":
// {"value", "type", "format", "fill", "bold", "fontColor"}}}]}.
inline QJsonObject ReadWorkbook(const QString& path) {
    QProcess python;
    // Debian's own interpreter, which the python3-openpyxl package serves.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ZELMA_SOURCE_DIR "/tests/support/dump_workbook.py"), path});
    const bool finished = python.waitForFinished(60000);
    EXPECT_TRUE(finished);
    const QByteArray err = python.readAllStandardError();
    EXPECT_EQ(python.exitCode(), 0) << err.toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// One sheet of it by name; empty when missing.
inline QJsonObject WorkbookSheet(const QJsonObject& book, const QString& name) {
    for (const QJsonValue& sheet : book.value(QStringLiteral("sheets")).toArray())
        if (sheet.toObject().value(QStringLiteral("name")).toString() == name)
            return sheet.toObject();
    return {};
}

inline QJsonObject WorkbookCell(const QJsonObject& sheet, const QString& reference) {
    return sheet.value(QStringLiteral("cells")).toObject().value(reference).toObject();
}
