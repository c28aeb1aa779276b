// The replication client's ini file, as found beside the program: any bytes read as text,
// and every key lookup answers.
#include "FuzzSupport.h"
#include "config/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
// Set by LLVMFuzzerInitialize, which libFuzzer runs before the first input; the inputs then share
// this folder and rewrite one file in it.
QTemporaryDir* folder = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = new QTemporaryDir();
    return folder->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = folder->filePath(QStringLiteral("TrelvoCliente.ini"));
    {
        // The inner block ends the QFile's life, which flushes and closes it, so IniFile opens a
        // file that already holds the input.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const IniFile ini(path);
    const QString fallback = QStringLiteral("<none>");
    for (const QString& key : {QStringLiteral("conexion"), QStringLiteral("db_empresa"),
                               QStringLiteral(""), QStringLiteral("=")}) {
        const QString value = ini.readString(QStringLiteral("trelvo_cliente"), key, fallback);
        // An entry ends with its line, so a value may not carry a line feed; the fallback has none
        // either.
        FUZZ_CHECK(value == fallback || !value.contains(u'\n'));
    }
    (void)ini.readString(QString(), QString(), fallback);
    (void)ini.readString(QStringLiteral("]"), QStringLiteral("["), fallback);
    return 0;
}
