// Where the company database is: ProgramData.xml, then the registry export. Any file content
// resolves a path or raises ZelmaError, and a failure leaves the settings as they were.
// The input is the XML, optionally followed by a line "--registry--" and the export file.
#include "FuzzSupport.h"
#include "config/ConnectionSettings.h"
#include "platform/PlatformSettings.h"
#include "seams/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir* folder = nullptr;

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = new QTemporaryDir();
    if (!folder->isValid() || !QDir(folder->path()).mkpath(QStringLiteral("Microsip")))
        return 1;
    qputenv("ZELMA_COMMON_APPDATA", folder->path().toUtf8());
    qputenv("ZELMA_REGISTRY_FILE", folder->filePath(QStringLiteral("hklm.reg")).toUtf8());
    PlatformSettings::reload();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = FuzzBytes(data, size);
    const QByteArray separator = QByteArrayLiteral("\n--registry--\n");
    const qsizetype split = input.indexOf(separator);
    writeFile(folder->filePath(QStringLiteral("Microsip/ProgramData.xml")),
              split < 0 ? input : input.left(split));
    writeFile(folder->filePath(QStringLiteral("hklm.reg")),
              split < 0 ? QByteArrayLiteral("REGEDIT4\r\n") : input.mid(split + separator.size()));

    ConnectionSettings settings;
    settings.fConexion = QStringLiteral("Local");
    settings.fEmpresa = QStringLiteral("EMPRESA");
    settings.sDB = QStringLiteral("unchanged");
    try {
        ResolveDatabasePath(settings);
        FUZZ_CHECK(settings.sDB == u"unchanged" || settings.sDB.endsWith(u"EMPRESA.FDB"));
    } catch (const ZelmaError& e) {
        FUZZ_CHECK(!e.message().isEmpty());
        FUZZ_CHECK(settings.sDB == u"unchanged" && settings.lstConexiones.isEmpty());
    }
    return 0;
}
