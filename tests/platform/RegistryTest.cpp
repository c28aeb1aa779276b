/*
 * Feeds registry export text to Registry, from a file or from bytes in memory, then opens keys
 * below HKEY_LOCAL_MACHINE and checks the names, strings and integers they give. Malformed text, a
 * wrongly typed integer read and a missing registry file must each throw a ZelmaError whose
 * message says where the trouble is. The last two tests set environment variables instead;
 * PlatformSettings::reload() has to follow each change before localMachine() or
 * SpecialFolderPath() is asked, and EnvironmentGuard clears the variables at the end.
 */
#include "platform/Registry.h"
#include "platform/PlatformSettings.h"
#include "platform/SpecialFolders.h"
#include "seams/Error.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes each UTF-16 unit low byte first, so "ó" (0x00F3) becomes F3 00, after the mark FF FE that
// announces this order. Characters outside the basic plane work too, as QChar already holds them
// as two units.
QByteArray utf16WithBom(const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar ch : text) {
        bytes.append(char(ch.unicode() & 0xFF));
        bytes.append(char(ch.unicode() >> 8));
    }
    return bytes;
}

// The QFile is closed when the function returns, so the bytes are on disk before the path is used.
// The file lives only as long as the caller's QTemporaryDir.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Restores the platform settings that a test changed through the environment.
class EnvironmentGuard {
public:
    // Runs even when a failed ASSERT leaves the test early. It removes the variables, whatever
    // they held before, and reloads so that later tests in the same process start from the
    // defaults.
    ~EnvironmentGuard() {
        qunsetenv("ZELMA_REGISTRY_FILE");
        qunsetenv("ZELMA_COMMON_APPDATA");
        PlatformSettings::reload();
    }
};

} // namespace

TEST(Registry, ReadsWhatTheRegistryEditorWrites) {
    // The editor's own output: UTF-16LE with a BOM, CR LF, escaped quotes and backslashes, a
    // wrapped hex value, a default value and comments.
    const QString text =
        QStringLiteral("Windows Registry Editor Version 5.00\r\n"
                       "\r\n"
                       "; exported\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones]\r\n"
                       "@=\"por omisión\"\r\n"
                       "\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones\\Matriz]\r\n"
                       "\"Protocolo\"=dword:0000000a\r\n"
                       "\"Nombre del servidor\"=\"SRV1:3051\"\r\n"
                       "\"Directorio de datos\"=\"D:\\\\Datos \\\"año\\\"\\\\\"\r\n"
                       "\"Ruta\"=hex(2):43,00,3a,00,5c,00,\\\r\n"
                       "  58,00,00,00\r\n"
                       "\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones\\Sucursal Norte]\r\n"
                       "\"Protocolo\"=dword:ffffffff\r\n");
    QTemporaryDir dir;
    const Registry registry =
        Registry::fromFile(writeFile(dir, QStringLiteral("m.reg"), utf16WithBom(text)));

    // Lookup ignores case, while path() below gives the spelling used in the file.
    const auto conexiones = registry.openKey(QStringLiteral("software\\MICROSIP\\conexiones"));
    ASSERT_TRUE(conexiones);
    EXPECT_EQ(conexiones->path(), u"SOFTWARE\\Microsip\\Conexiones");
    EXPECT_EQ(conexiones->subkeyNames(),
              QStringList({QStringLiteral("Matriz"), QStringLiteral("Sucursal Norte")}));
    // An empty name reads the key's default value, written as @ in the export.
    EXPECT_EQ(conexiones->readString(QString()), u"por omisión");

    const auto matriz = registry.openKey(QStringLiteral("SOFTWARE\\Microsip\\Conexiones\\matriz"));
    ASSERT_TRUE(matriz);
    // The digits after dword: are hexadecimal, so 0000000a is 10.
    EXPECT_EQ(matriz->readInteger(QStringLiteral("protocolo")), 10);
    EXPECT_EQ(matriz->readString(QStringLiteral("Nombre del servidor")), u"SRV1:3051");
    // In the file each backslash and quote inside the text is escaped. The value ends in an
    // escaped backslash followed by the closing quote, which must not be taken for an escaped
    // quote.
    EXPECT_EQ(matriz->readString(QStringLiteral("Directorio de datos")), u"D:\\Datos \"año\"\\");
    // The bytes 43 00, 3a 00, 5c 00, 58 00 and 00 00 are joined over the wrapped line and read as
    // UTF-16: "C:\X", with the closing zero dropped.
    EXPECT_EQ(matriz->readString(QStringLiteral("Ruta")), u"C:\\X");
    EXPECT_TRUE(matriz->subkeyNames().isEmpty());

    const auto norte =
        registry.openKey(QStringLiteral("SOFTWARE\\Microsip\\Conexiones\\Sucursal Norte"));
    ASSERT_TRUE(norte);
    // A dword is returned as a signed 32-bit number, so ffffffff gives -1.
    EXPECT_EQ(norte->readInteger(QStringLiteral("Protocolo")), -1);
    // A key that is not there gives an empty result, not an exception.
    EXPECT_FALSE(registry.openKey(QStringLiteral("SOFTWARE\\Microsip\\Conexiones\\Otra")));
}

TEST(Registry, ReadsTheOlderAnsiFormat) {
    // Here the accented letters are single bytes of the ANSI code page: F3 is "ó" and F1 is "ñ".
    const QByteArray bytes = "REGEDIT4\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones\\Conexi\xF3n]\r\n"
                             "\"Protocolo\"=dword:00000001\r\n"
                             "\"Directorio de datos\"=\"C:\\\\Se\xF1or\\\\\"\r\n"
                             "\"Lista\"=hex(7):61,62,00,00\r\n";
    const Registry registry = Registry::fromExport(bytes, QStringLiteral("viejo.reg"));
    // Ignoring case has to cover accented letters as well, since "Ó" must match the "ó" of the
    // file.
    const auto key = registry.openKey(QStringLiteral("SOFTWARE\\Microsip\\Conexiones\\CONEXIÓN"));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->path(), u"SOFTWARE\\Microsip\\Conexiones\\Conexión");
    EXPECT_EQ(key->readInteger(QStringLiteral("Protocolo")), 1);
    EXPECT_EQ(key->readString(QStringLiteral("Directorio de datos")), u"C:\\Señor\\");
    // In this format hex text holds one byte per character: 61 62 is "ab", and the two zeros that
    // end the list are dropped. Read as UTF-16, the same bytes would give something else.
    EXPECT_EQ(key->readString(QStringLiteral("Lista")), u"ab");
}

TEST(Registry, UnicodeTextWithoutBomIsReadAsUtf8) {
    // Lines end in a bare LF here, which the parser must accept as well as CR LF.
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\n"
                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Año]\n"
                                        "\"Nombre\"=\"Peña\"\n");
    const Registry registry = Registry::fromExport(text.toUtf8(), QStringLiteral("u.reg"));
    const auto key = registry.openKey(QStringLiteral("SOFTWARE\\año"));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readString(QStringLiteral("nombre")), u"Peña");
}

TEST(Registry, IntegerReadsRequireADword) {
    // The declared type decides, not the content: "Binario" holds the four bytes of a dword with
    // value 1, yet an integer read of it must fail.
    const QByteArray bytes = "Windows Registry Editor Version 5.00\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n"
                             "\"Texto\"=\"1\"\r\n"
                             "\"Binario\"=hex:01,00,00,00\r\n"
                             "\"Numero\"=dword:00000002\r\n";
    const Registry registry = Registry::fromExport(bytes, QStringLiteral("x.reg"));
    const auto key = registry.openKey(QStringLiteral("SOFTWARE\\X"));
    ASSERT_TRUE(key);
    // "Falta" is not in the file; a missing value fails an integer read just as a wrong type does.
    for (const char* name : {"Texto", "Binario", "Falta"}) {
        try {
            key->readInteger(QString::fromLatin1(name));
            ADD_FAILURE() << name << " read as an integer";
        } catch (const ZelmaError& error) {
            EXPECT_TRUE(error.message().contains(QString::fromLatin1(name))) << error.what();
            // The message gives the full path with its root, so the reader can find the key in the
            // registry editor.
            EXPECT_TRUE(error.message().contains(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\X"))
                << error.what();
        }
    }
    // Text reads do not look at the type; a missing value is empty.
    EXPECT_EQ(key->readString(QStringLiteral("Texto")), u"1");
    // Unlike an integer read, a text read of a missing value does not throw.
    EXPECT_EQ(key->readString(QStringLiteral("Falta")), QString());
    EXPECT_EQ(key->readInteger(QStringLiteral("NUMERO")), 2);
}

TEST(Registry, DeletionsOtherRootsAndLaterValuesAreHonoured) {
    // Lines take effect in file order, so the deletions and the second "Queda" section act on what
    // the earlier lines made.
    const QByteArray bytes = "Windows Registry Editor Version 5.00\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\Quitada\\Hija]\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\Queda]\r\n"
                             "\"v\"=\"uno\"\r\n"
                             "\"w\"=\"borrado\"\r\n"
                             "[HKEY_CURRENT_USER\\SOFTWARE\\A\\Otra]\r\n"
                             "\"v\"=\"de otro usuario\"\r\n"
                             "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\quitada]\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\QUEDA]\r\n"
                             "\"V\"=\"dos\"\r\n"
                             "\"w\"=-\r\n";
    const Registry registry = Registry::fromExport(bytes, QStringLiteral("d.reg"));
    const auto a = registry.openKey(QStringLiteral("SOFTWARE\\A"));
    ASSERT_TRUE(a);
    // Deleting "quitada" takes "Quitada" and its child "Hija" away despite the different case, and
    // "Otra" does not show because it belongs to another root.
    EXPECT_EQ(a->subkeyNames(), QStringList{QStringLiteral("Queda")});
    const auto queda = registry.openKey(QStringLiteral("SOFTWARE\\A\\Queda"));
    ASSERT_TRUE(queda);
    // "QUEDA" and "Queda" are one key, as "V" and "v" are one value, so the later "dos" replaces
    // "uno".
    EXPECT_EQ(queda->readString(QStringLiteral("v")), u"dos");
    // A value written as "w"=- is removed, not kept as empty text.
    EXPECT_FALSE(queda->valueExists(QStringLiteral("w")));
}

TEST(Registry, ThirtyTwoBitViewOfASixtyFourBitExport) {
    const QByteArray bytes = "Windows Registry Editor Version 5.00\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones\\Nativa]\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsip\\Conexiones\\"
                             "Matriz]\r\n";
    const Registry registry = Registry::fromExport(bytes, QStringLiteral("w.reg"));
    const auto key = registry.openKey(QStringLiteral("SOFTWARE\\Microsip\\Conexiones"));
    ASSERT_TRUE(key);
    // Once the export has the WOW6432Node branch, a path below SOFTWARE leads there. "Nativa",
    // which exists only in the other branch, must not be listed or merged in.
    EXPECT_EQ(key->subkeyNames(), QStringList{QStringLiteral("Matriz")});
    // path() tells where the key was really found, not the path that was asked for.
    EXPECT_EQ(key->path(), u"SOFTWARE\\WOW6432Node\\Microsip\\Conexiones");
}

TEST(Registry, MalformedFilesNameTheFileAndTheLine) {
    struct Case {
        const char* what;
        QByteArray bytes;
        int line;
    };
    const QByteArray head = "Windows Registry Editor Version 5.00\r\n";
    const QByteArray key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n";
    const std::vector<Case> cases = {
        {"no header", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n", 1},
        {"empty file", "", 1},
        {"unclosed key", head + "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X\r\n", 3},
        {"text after key", head + "[HKEY_LOCAL_MACHINE\\X] y\r\n", 2},
        {"unclosed quote", head + key + "\"a\"=\"abc\r\n", 3},
        {"unquoted name", head + key + "a=\"abc\"\r\n", 3},
        {"missing equals", head + key + "\"a\" \"abc\"\r\n", 3},
        {"text after string", head + key + "\"a\"=\"abc\" x\r\n", 3},
        {"bad dword", head + key + "\"a\"=dword:1234567g\r\n", 3},
        {"long dword", head + key + "\"a\"=dword:123456789\r\n", 3},
        {"bad hex byte", head + key + "\"a\"=hex:01,zz\r\n", 3},
        {"bad hex type", head + key + "\"a\"=hex(q):01\r\n", 3},
        {"wrapped bad hex", head + key + "\"a\"=hex:01,\\\r\n  02,,\r\n", 3},
        {"unknown data", head + key + "\"a\"=sz:abc\r\n", 3},
        {"value before key", head + "\"a\"=\"b\"\r\n" + key, 2},
    };
    for (const Case& c : cases) {
        try {
            // The path only labels the error messages; the data comes from the bytes.
            Registry::fromExport(c.bytes, QStringLiteral("C:/datos/maquina.reg"));
            ADD_FAILURE() << c.what << ": parsed";
        } catch (const ZelmaError& error) {
            EXPECT_TRUE(error.message().contains(u"\"C:/datos/maquina.reg\"")) << c.what;
            EXPECT_TRUE(error.message().contains(QStringLiteral("línea %1").arg(c.line)))
                << c.what << ": " << error.what();
        }
    }
}

TEST(Registry, LocalMachineComesFromTheSetting) {
    // Declared first, so the environment is put back however the test ends.
    EnvironmentGuard guard;
    qunsetenv("ZELMA_REGISTRY_FILE");
    PlatformSettings::reload();
    // With no file set, the registry is empty and even SOFTWARE cannot be opened, but nothing is
    // thrown.
    EXPECT_FALSE(Registry::localMachine().openKey(QStringLiteral("SOFTWARE")));

    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("hklm.reg"),
                                   "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip]\r\n");
    qputenv("ZELMA_REGISTRY_FILE", file.toUtf8());
    PlatformSettings::reload();
    EXPECT_TRUE(Registry::localMachine().openKey(QStringLiteral("SOFTWARE\\Microsip")));

    // A registry named but absent is a setup mistake, not an empty registry.
    const QString missing = dir.filePath(QStringLiteral("falta.reg"));
    qputenv("ZELMA_REGISTRY_FILE", missing.toUtf8());
    PlatformSettings::reload();
    try {
        // The exception must come from this call itself, before a key is asked for.
        Registry::localMachine();
        ADD_FAILURE() << "a missing file read as a registry";
    } catch (const ZelmaError& error) {
        EXPECT_TRUE(error.message().contains(missing)) << error.what();
    }
}

TEST(SpecialFolders, OnlyTheCommonApplicationDataFolderExists) {
    EnvironmentGuard guard;
    qunsetenv("ZELMA_COMMON_APPDATA");
    PlatformSettings::reload();
    // Without the variable the folder falls back to a fixed default.
    EXPECT_EQ(SpecialFolderPath(kCommonAppDataFolder), u"/var/lib");
    qputenv("ZELMA_COMMON_APPDATA", "/srv/comun");
    PlatformSettings::reload();
    EXPECT_EQ(SpecialFolderPath(0x23), u"/srv/comun");
    // An unsupported folder number gives an empty string and no exception, so a caller has to
    // check for that before building a path on it.
    EXPECT_EQ(SpecialFolderPath(0x1A), QString()); // CSIDL_APPDATA: not provided here
}
