#pragma once

#include "seams/Error.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// A file the tool writes whole or not at all. The bytes go to a temporary beside the target,
// which replaces the target only once every write, the flush to the disk and the close have
// succeeded; on any failure the target is left as it was and the temporary removed.
class WholeFile {
public:
    explicit WholeFile(QString path);
    ~WholeFile(); // removes the temporary unless committed
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Creates the temporary. For a writer that opens files by name (a library), the temporary
    // is left closed and named by temporaryPath(); commit() then finishes what it wrote.
    bool open(bool keepOpen = true);
    // False once any write failed; the later calls do nothing.
    bool write(const QByteArray& bytes);
    // Flushes, closes and puts the temporary in the target's place.
    bool commit();

    const QString& path() const { return mPath; }
    const QString& temporaryPath() const { return mTemporary; }
    // Why the file could not be written, in the user's words; empty while all went well.
    const QString& reason() const { return mReason; }

private:
    bool fail(const QString& reason);
    QString mPath;
    QString mTemporary;
    QFile mFile;
    QString mReason;
    bool mCommitted = false;
};

// Writes the bytes as the whole file; returns empty, or why it could not (see WholeFile).
QString WriteWholeFile(const QString& path, const QByteArray& bytes);

// The system's reason for a failed file operation (an errno value), in Spanish for the common
// causes; otherwise the system's own text, which the caller passes.
QString FileErrorReason(int error, const QString& systemText);

// A file the user asked for could not be written; the message names it and the reason.
class FileWriteError : public ZelmaError {
public:
    using ZelmaError::ZelmaError;
};

// "No se pudo escribir el archivo PATH: REASON", the path in the system's own form.
QString WriteFailureText(const QString& path, const QString& reason);
