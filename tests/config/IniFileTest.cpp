/*
 * Pins the ini reading rules through IniFile's readString, with the file contents written as raw
 * bytes so that line ends and encodings are exact. Each test builds its file in a temporary
 * folder, opens it and compares lookups with the expected text. A lookup passes a default, and
 * getting that default back is how a test sees that section or key was not found.
 */
#include "config/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The QFile is closed and flushed by its destructor on return, so the bytes are on disk before the
// caller opens the path. The folder must outlive the reader, because QTemporaryDir deletes it when
// destroyed.
QString writeIni(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("TrelvoCliente.ini"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

} // namespace

TEST(IniFile, FollowsTheWindowsProfileRules) {
    const QByteArray text = "; conexion=Comentario\r\n"
                            "[otra]\r\n"
                            "conexion=DeOtraSeccion\r\n"
                            "[ Trelvo_Cliente ]\r\n"
                            "  CONEXION  =  Matriz Norte  \r\n"
                            "conexion=Segunda\r\n"
                            "db_empresa=\"ACME\"\r\n"
                            "comillas=\"a\r\n"
                            "simples='b c'\r\n"
                            "vacia=\r\n"
                            "nota=valor ; no es comentario\r\n"
                            "sin signo igual\r\n"
                            "[trelvo_cliente]\r\n"
                            "solo_en_la_segunda=x\r\n";
    QTemporaryDir dir;
    const IniFile ini(writeIni(dir, text));
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // The default passed below is "omision", so the empty result expected for "vacia" shows a key
    // that is present without a value, distinct from a missing key.
    const Case cases[] = {
        {"trelvo_cliente", "conexion", "Matriz Norte"}, // case, blanks, first key wins
        {"TRELVO_CLIENTE", "Db_Empresa", "ACME"},       // one pair of quotes goes
        {"trelvo_cliente", "comillas", "\"a"},          // an unpaired quote stays
        {"trelvo_cliente", "simples", "b c"},
        {"trelvo_cliente", "vacia", ""},
        {"trelvo_cliente", "nota", "valor ; no es comentario"},
        {"trelvo_cliente", "solo_en_la_segunda", "omision"}, // the first section only
        {"trelvo_cliente", "sin signo igual", "omision"},
        {"otra", "conexion", "DeOtraSeccion"},
        {"falta", "conexion", "omision"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.readString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                 QStringLiteral("omision")),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
}

TEST(IniFile, ReadsUnicodeAndAnsiFiles) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray utf16("\xFF\xFE", 2);
    // Little-endian order, low byte first, to agree with the FF FE mark: ó is U+00F3 and goes out
    // as F3 00.
    for (const QChar ch : QStringLiteral("[trelvo_cliente]\r\nconexion=Conexión\r\n")) {
        utf16.append(char(ch.unicode() & 0xFF));
        utf16.append(char(ch.unicode() >> 8));
    }
    // The ansi row holds ó as the single byte F3, which followed by "n" is not valid UTF-8; the
    // utf-8 rows use C3 B3. They must all read as the same text.
    const std::vector<Case> cases = {
        {"ansi", "[trelvo_cliente]\r\nconexion=Conexi\xF3n\r\n"},
        {"utf-8", "[trelvo_cliente]\nconexion=Conexi\xC3\xB3n\n"},
        {"utf-8 with bom", "\xEF\xBB\xBF[trelvo_cliente]\nconexion=Conexi\xC3\xB3n\n"},
        {"utf-16", utf16},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const IniFile ini(writeIni(dir, c.bytes));
        EXPECT_EQ(
            ini.readString(QStringLiteral("trelvo_cliente"), QStringLiteral("conexion"), QString()),
            u"Conexión")
            << c.what;
    }
}

// Covers both the constructor and a lookup: neither may leave a file behind.
TEST(IniFile, MissingFileGivesDefaultsAndIsNotCreated) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TrelvoCliente.ini"));
    const IniFile ini(path);
    EXPECT_EQ(ini.readString(QStringLiteral("trelvo_cliente"), QStringLiteral("conexion"),
                             QStringLiteral("d")),
              u"d");
    EXPECT_FALSE(QFile::exists(path));
}
