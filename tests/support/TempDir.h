#pragma once

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A folder of its own for each test, removed afterwards.
inline QString TestTempPath(QTemporaryDir& dir, const QString& name) {
    EXPECT_TRUE(dir.isValid());
    return dir.filePath(name);
}
