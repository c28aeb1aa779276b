#include "platform/WholeFile.h"

#include "platform/FileOnDisk.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>

namespace {

// The reason of the QFile call that just failed: errno where the call sets it.
QString lastReason(const QFile& file, int error) {
    return FileErrorReason(error, file.errorString());
}

} // namespace

QString FileErrorReason(int error, const QString& systemText) {
    struct Known {
        int error;
        const char16_t* text;
    };
    static const Known known[] = {
        {ENOSPC, u"no queda espacio en el disco"},
#ifdef EDQUOT
        {EDQUOT, u"se agotó el espacio del usuario en el disco"},
#endif
        {EACCES, u"no hay permiso para escribir ahí"},
        {EPERM, u"no hay permiso para escribir ahí"},
        {EROFS, u"el disco es de solo lectura"},
        {ENOENT, u"la carpeta no existe"},
        {ENOTDIR, u"una parte de la ruta no es una carpeta"},
        {EISDIR, u"hay una carpeta con ese nombre"},
        {EFBIG, u"el archivo excede el tamaño que admite el disco"},
        {EIO, u"error de lectura o escritura en el disco"},
        {ENAMETOOLONG, u"el nombre es demasiado largo"},
        {EBUSY, u"el archivo está en uso"},
    };
    for (const Known& k : known)
        if (k.error == error)
            return QString::fromUtf16(k.text);
    return systemText.isEmpty() ? QStringLiteral("error del sistema %1").arg(error) : systemText;
}

QString WriteFailureText(const QString& path, const QString& reason) {
    return QStringLiteral("No se pudo escribir el archivo %1: %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

WholeFile::WholeFile(QString path) : mPath(std::move(path)) {}

WholeFile::~WholeFile() {
    if (mCommitted || mTemporary.isEmpty())
        return;
    mFile.close();
    QFile::remove(mTemporary);
}

bool WholeFile::fail(const QString& reason) {
    if (mReason.isEmpty())
        mReason = reason;
    mFile.close();
    if (!mTemporary.isEmpty())
        QFile::remove(mTemporary);
    return false;
}

bool WholeFile::open(bool keepOpen) {
    const QFileInfo target(mPath);
    if (target.isDir())
        return fail(FileErrorReason(EISDIR, {}));
    // A name of its own beside the target, on the same disk, so that the rename is atomic.
    for (int attempt = 0; attempt < 8 && mTemporary.isEmpty(); ++attempt) {
        const QString name =
            mPath + QStringLiteral(".%1.tmp").arg(uint(QRandomGenerator::global()->generate()), 8,
                                                  16, QChar(u'0'));
        mFile.setFileName(name);
        errno = 0;
        if (mFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            mTemporary = name;
        else if (!QFile::exists(name)) // not a clash of names: the folder refuses
            return fail(lastReason(mFile, errno));
    }
    if (mTemporary.isEmpty())
        return fail(lastReason(mFile, EEXIST));
    if (target.exists())
        QFile::setPermissions(mTemporary, QFile::permissions(mPath));
    if (!keepOpen)
        mFile.close();
    return true;
}

bool WholeFile::write(const QByteArray& bytes) {
    if (!mReason.isEmpty() || !mFile.isOpen())
        return false;
    errno = 0;
    const qint64 written = mFile.write(bytes);
    if (written != bytes.size())
        return fail(lastReason(mFile, errno ? errno : ENOSPC));
    return true;
}

bool WholeFile::commit() {
    if (!mReason.isEmpty() || mTemporary.isEmpty())
        return false;
    // A library that wrote the temporary by name has closed it: opened again to reach the disk.
    if (!mFile.isOpen() && !mFile.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return fail(lastReason(mFile, errno));
    errno = 0;
    if (!mFile.flush())
        return fail(lastReason(mFile, errno));
    // Space on some disks is taken only when the data reach them: a full disk shows here. And
    // the rename below must not put the new name over data a power cut would lose.
    errno = 0;
    if (!FlushToDisk(mFile.handle()))
        return fail(lastReason(mFile, errno));
    errno = 0;
    mFile.close();
    if (mFile.error() != QFileDevice::NoError)
        return fail(lastReason(mFile, errno));
    const QString renameFailure = RenameOver(mTemporary, mPath);
    if (!renameFailure.isEmpty())
        return fail(renameFailure);
    mCommitted = true;
    return true;
}

QString WriteWholeFile(const QString& path, const QByteArray& bytes) {
    WholeFile file(path);
    if (file.open() && file.write(bytes) && file.commit())
        return {};
    return file.reason();
}
