#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/mount.h>
#include <unistd.h>

// A small file system of the test's own (a tmpfs mounted on a temporary folder; the tests run
// as root), which the test fills to the last byte to see what each writer does on a full disk.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes = 256) {
        const QByteArray where = QFile::encodeName(mFolder.path());
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        mMounted = ::mount("tmpfs", where.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk() {
        if (mMounted)
            ::umount2(QFile::encodeName(mFolder.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False where the test may not mount (not root): the caller skips, except under CI.
    bool mounted() const { return mMounted; }
    QString filePath(const QString& name) const { return mFolder.filePath(name); }
    QString path() const { return mFolder.path(); }

    // Takes every free byte with files of its own, then gives back `leave` bytes (whole pages)
    // for what must still fit, such as a lock file.
    void fill(qint64 leave = 0) {
        QFile filler(filePath(QStringLiteral(".relleno")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'r');
        while (filler.write(block) == block.size()) {
        }
        // Partial pages too.
        QFile tail(filePath(QStringLiteral(".relleno2")));
        if (tail.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            while (tail.write("r", 1) == 1) {
            }
        if (leave > 0) {
            tail.remove();
            ASSERT_TRUE(filler.resize(std::max<qint64>(0, filler.size() - leave)));
        }
    }

    // The names in the folder besides the filler: what a failed writer left behind.
    QStringList leftovers() const {
        QStringList names = QDir(mFolder.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral(".relleno"));
        names.removeAll(QStringLiteral(".relleno2"));
        return names;
    }

private:
    QTemporaryDir mFolder;
    bool mMounted = false;
};

// Mounts or, where the test may not, skips; under CI a missing mount fails.
#define ZELMA_SMALL_DISK(disk, kilobytes)                                                          \
    SmallDisk disk(kilobytes);                                                                     \
    if (!disk.mounted()) {                                                                         \
        if (qEnvironmentVariable("CI") == QLatin1String("true"))                                   \
            FAIL() << "cannot mount a tmpfs for the full-disk test";                               \
        GTEST_SKIP() << "a full-disk test needs to mount a tmpfs (root)";                          \
    }

inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void PutFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}
