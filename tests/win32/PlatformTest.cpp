// The Windows side of the platform layer, through its own functions, against the real system
// (Windows, or Wine).
#include "platform/ProfileFile.h"
#include "platform/SharedLibrary.h"
#include "platform/SpecialFolders.h"
#include "platform/SystemInfo.h"
#include "platform/SystemRegistry.h"
#include "seams/Error.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <windows.h>

using namespace Qt::StringLiterals;

// Failures show the text, not the bytes of the object.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// GetEnvironmentVariableW returns the length without the closing NUL when the value fits, but the
// size it needs when it does not. A result of 1024 or more therefore means nothing usable was
// copied, and such a value comes back as an empty string, just like an unset one.
QString environment(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    return QString::fromWCharArray(value, length < 1024 ? qsizetype(length) : 0);
}

// reg.exe, as an administrator would write the keys; fails the test when it does not run.
void reg(const QString& arguments) {
    // The redirections to nul are shell syntax, which _wsystem provides by running the command
    // interpreter. The /f switch makes reg.exe overwrite without asking, so keys left by an
    // earlier run do not stop the test at a prompt.
    const std::wstring command = (u"reg "_s + arguments + u" /f >nul 2>nul"_s).toStdWString();
    ASSERT_EQ(_wsystem(command.c_str()), 0) << "reg " << arguments.toStdString();
}

// A REG_SZ value's text: UTF-16 up to its closing NUL.
QString text(const SystemRegistryData& value) {
    // The size is halved because the registry counts bytes and QString counts UTF-16 units:
    // "localhost" with its NUL is 20 bytes, 10 units, cut at index 9. Without a NUL, indexOf gives
    // -1 and left(-1) keeps the whole text.
    const QString all = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(value.bytes.constData()), value.bytes.size() / 2);
    return all.left(all.indexOf(QChar(0)));
}

class RegistryTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the tests share these keys and must only
    // read them. Writing under HKLM needs administrator rights.
    static void SetUpTestSuite() {
        const QString key = u"HKLM\\SOFTWARE\\ZelmaPrueba\\Conexiones"_s;
        // reg.exe takes /d 10 as decimal, so the stored bytes are 0a 00 00 00, which the integer
        // test compares one by one.
        reg(u"add "_s + key + u"\\Muestra /v Protocolo /t REG_DWORD /d 10 /reg:32"_s);
        reg(u"add "_s + key +
            u"\\Muestra /v \"Nombre del servidor\" /t REG_SZ /d localhost /reg:32"_s);
        reg(u"add "_s + key +
            u"\\Otra /v \"Directorio de datos\" /t REG_SZ /d C:\\Datos /reg:32"_s);
        // Only in the 64-bit view: a 32-bit program never sees it.
        reg(u"add "_s + key + u"\\Solo64 /v Protocolo /t REG_DWORD /d 1 /reg:64"_s);
    }
};

TEST_F(RegistryTest, ReadsTheThirtyTwoBitViewOnly) {
    EXPECT_TRUE(HasSystemRegistry());
    const QString key = u"SOFTWARE\\ZelmaPrueba\\Conexiones"_s;
    ASSERT_TRUE(SystemRegistryKeyExists(key));
    EXPECT_TRUE(SystemRegistryKeyExists(key + u"\\Muestra"_s));
    // Solo64 exists, but only in the other view, while Falta exists in neither. Both must look
    // equally absent.
    EXPECT_FALSE(SystemRegistryKeyExists(key + u"\\Solo64"_s));
    EXPECT_FALSE(SystemRegistryKeyExists(key + u"\\Falta"_s));

    QStringList names = SystemRegistrySubkeyNames(key);
    // The registry promises no order for subkeys, so the names are sorted before the comparison.
    names.sort();
    EXPECT_EQ(names, (QStringList{u"Muestra"_s, u"Otra"_s}));
    EXPECT_TRUE(SystemRegistrySubkeyNames(key + u"\\Falta"_s).isEmpty());
}

TEST_F(RegistryTest, ReadsIntegersAndTextsWithTheirTypes) {
    const QString key = u"SOFTWARE\\ZelmaPrueba\\Conexiones\\"_s;
    const auto number = SystemRegistryValue(key + u"Muestra"_s, u"Protocolo"_s);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->type, quint32(REG_DWORD));
    ASSERT_EQ(number->bytes.size(), 4);
    // The explicit length is needed because the literal holds NULs; without it the array would end
    // after the first byte. Ten as a little-endian DWORD is 0a 00 00 00.
    EXPECT_EQ(number->bytes, QByteArray("\x0a\0\0\0", 4));

    // Asked for in a different case than it was written, since registry value names ignore case.
    const auto server = SystemRegistryValue(key + u"Muestra"_s, u"nombre DEL servidor"_s);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->type, quint32(REG_SZ));
    EXPECT_EQ(text(*server), u"localhost"_s);
    const auto folder = SystemRegistryValue(key + u"Otra"_s, u"Directorio de datos"_s);
    ASSERT_TRUE(folder);
    EXPECT_EQ(text(*folder), u"C:\\Datos"_s);

    // Three ways to be missing, with one empty result for all: no such value in an existing key, a
    // key present only in the 64-bit view, and a key in neither view.
    EXPECT_FALSE(SystemRegistryValue(key + u"Muestra"_s, u"Falta"_s));
    EXPECT_FALSE(SystemRegistryValue(key + u"Solo64"_s, u"Protocolo"_s));
    EXPECT_FALSE(SystemRegistryValue(key + u"Falta"_s, u"Protocolo"_s));
}

TEST(SpecialFolderTest, CommonApplicationDataIsTheSystemsFolder) {
    const QString folder = SpecialFolderPath(kCommonAppDataFolder);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(folder, environment(L"ProgramData"));
    const DWORD attributes = ::GetFileAttributesW(folder.toStdWString().c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so it must be ruled out first; otherwise a
    // missing path would pass the directory check below.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(SpecialFolderPath(0x7f).isEmpty()); // no such folder
}

TEST(ProfileTest, ReadsValuesByTheProfileRules) {
    wchar_t folder[MAX_PATH + 1] = {};
    // GetTempPathW ends its result with a backslash, so the file name can be appended directly.
    ASSERT_GT(::GetTempPathW(MAX_PATH, folder), 0u);
    const QString file = QString::fromWCharArray(folder) + u"ZelmaPrueba.ini"_s;
    // Longer than the first buffer the value is read into, and than several doublings of it.
    const QByteArray longValue(3000, 'x');
    {
        // The inner block closes the file, and so flushes it, before the first read below opens it
        // by name.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The first conexion belongs to another section and must not be picked up. The wanted
        // section is spelled in a different case from the lookup, and its first conexion has
        // blanks around key and value, quotes, and a later duplicate.
        out.write("[otra]\r\nconexion=no\r\n"
                  "[Trelvo_Cliente]\r\n  Conexion  =  \"Muestra\"  \r\nconexion=segunda\r\n"
                  "db_empresa=EMPRESA ; no es comentario\r\nlargo=" +
                  longValue +
                  "\r\n"
                  "[trelvo_cliente]\r\nvacio=\r\nsolo_aqui=no\r\n");
    }
    // The default is a visible text, so a key that was not found cannot be confused with one whose
    // value is empty.
    auto read = [&](const QString& key) {
        return ReadProfileString(file, u"trelvo_cliente"_s, key, u"(falta)"_s);
    };
    // Getting Muestra shows several rules at once: section and key ignore case, the first
    // duplicate wins over segunda, and the outer blanks and quotes are dropped.
    EXPECT_EQ(read(u"CONEXION"_s), u"Muestra"_s);
    EXPECT_EQ(read(u"db_empresa"_s), u"EMPRESA ; no es comentario"_s);
    EXPECT_EQ(read(u"largo"_s), QString::fromLatin1(longValue));
    EXPECT_EQ(read(u"no_existe"_s), u"(falta)"_s);
    // A missing file gives the default as well. QString compares null and empty as equal, so
    // either one passes.
    EXPECT_EQ(ReadProfileString(file + u".falta"_s, u"trelvo_cliente"_s, u"conexion"_s, {}),
              QString());
    ::DeleteFileW(file.toStdWString().c_str());
}

TEST(IdentityTest, NamesAndAddressOfThisMachine) {
    const QString computer = ComputerName();
    EXPECT_FALSE(computer.isEmpty());
    EXPECT_EQ(computer, environment(L"COMPUTERNAME"));
    const QString user = WindowsUserName();
    EXPECT_FALSE(user.isEmpty());
    EXPECT_EQ(user, environment(L"USERNAME"));

    const QString address = LocalIPAddress();
    // Only the shape is checked, four groups of one to three digits, because the address itself
    // depends on the machine.
    EXPECT_TRUE(QRegularExpression(uR"(^\d{1,3}(\.\d{1,3}){3}$)"_s).match(address).hasMatch())
        << address.toStdString();
}

TEST(SystemVersionTest, DescribesTheRunningSystem) {
    const QString description = SystemDescription();
    // The part before the parenthesis takes in the product name and any service pack. The first
    // capture is the major version: "(Version 10.0, Build 19045, ..." gives 10.
    const QRegularExpressionMatch match =
        QRegularExpression(
            uR"(^Windows [^(]+ \(Version (\d+)\.\d+, Build \d+, 64-bit Edition\)$)"_s)
            .match(description);
    ASSERT_TRUE(match.hasMatch()) << description.toStdString();
    EXPECT_GE(match.captured(1).toInt(), 5);
}

TEST(SystemVersionTest, NamesEachVersion) {
    // As the expected texts show, the numbers are major, minor, build and service pack, followed
    // by the server flag and the 64-bit flag. Some pairs differ in one respect only: 6.1.7601 is
    // Windows 7 or Server 2008 R2 by the server flag, and 10.0 is Windows 10 or 11 by the build. A
    // service pack of 0 is left out, and the unlisted 11.2 is plain "Windows".
    struct Case {
        WindowsVersion version;
        QString description;
    } cases[] = {
        {{5, 0, 2195, 4, false, false},
         u"Windows 2000 Service Pack 4 (Version 5.0, Build 2195, 32-bit Edition)"_s},
        {{5, 1, 2600, 3, false, false},
         u"Windows XP Service Pack 3 (Version 5.1, Build 2600, 32-bit Edition)"_s},
        {{6, 1, 7601, 1, false, true},
         u"Windows 7 Service Pack 1 (Version 6.1, Build 7601, 64-bit Edition)"_s},
        {{6, 1, 7601, 1, true, true},
         u"Windows Server 2008 R2 Service Pack 1 (Version 6.1, Build 7601, 64-bit Edition)"_s},
        {{6, 3, 9600, 0, false, true}, u"Windows 8.1 (Version 6.3, Build 9600, 64-bit Edition)"_s},
        {{10, 0, 19045, 0, false, true},
         u"Windows 10 (Version 10.0, Build 19045, 64-bit Edition)"_s},
        {{10, 0, 22631, 0, false, true},
         u"Windows 11 (Version 10.0, Build 22631, 64-bit Edition)"_s},
        {{10, 0, 17763, 0, true, true},
         u"Windows Server 2019 (Version 10.0, Build 17763, 64-bit Edition)"_s},
        {{11, 2, 30000, 0, false, true}, u"Windows (Version 11.2, Build 30000, 64-bit Edition)"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribeWindows(c.version), c.description);
}

TEST(VersionResourceTest, ReadsTheFourNumbersOfThisProgram) {
    EXPECT_EQ(ProgramVersion(), u"3.14.159.2653"_s);
}

// The file of this test program, as GetModuleFileNameW names it.
QString programPath() {
    // A null module means the executable of this process. The returned length leaves out the NUL
    // and never exceeds the buffer, so it bounds the copy even if the path is cut.
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return QString::fromWCharArray(path, qsizetype(length));
}

// What the run-time loading of the Firebird client stands on: a library by full path with the
// system's reason when it is not there, and the folders it is looked for in.
TEST(LibraryLoadingTest, LoadsByFullPathAndTellsWhyNot) {
    // The order is part of the contract, since the checks below go by index; the size is asserted
    // first so that no index is out of range.
    const QStringList folders = FirebirdClientFolders();
    ASSERT_EQ(folders.size(), 3) << folders.join(u" | "_s).toStdString();

    // This program's own folder first.
    const QString program = programPath();
    const QString& own = folders[0];
    ASSERT_FALSE(own.isEmpty());
    EXPECT_TRUE(program.startsWith(own + u'\\')) << program.toStdString();
    // No further backslash may follow, so the folder is the direct parent and not an ancestor. For
    // C:\a\b\t.exe, the folder C:\a would pass the prefix check, but the search from index 5 finds
    // the backslash at 6.
    EXPECT_EQ(program.indexOf(u'\\', own.size() + 1), -1);
    // Then a 64-bit Firebird 3 installation, then the system folder.
    EXPECT_EQ(folders[1], environment(L"ProgramFiles") + u"\\Firebird\\Firebird_3_0"_s);
    const QString system = folders[2];
    ASSERT_FALSE(system.isEmpty());

    const LoadedLibrary kernel = LoadLibraryAt(system + u"\\kernel32.dll"_s);
    ASSERT_NE(kernel.module, nullptr) << kernel.failure.toStdString();
    EXPECT_TRUE(kernel.failure.isEmpty());
    EXPECT_NE(LibraryFunction(kernel.module, "GetTickCount"), nullptr);
    // A name the library does not export gives null, not an error.
    EXPECT_EQ(LibraryFunction(kernel.module, "fb_get_master_interface"), nullptr);

    // Qt's forward slashes are the system's backslashes.
    EXPECT_NE(LoadLibraryAt(QDir::fromNativeSeparators(system) + u"/kernel32.dll"_s).module,
              nullptr);

    const LoadedLibrary missing = LoadLibraryAt(system + u"\\no-such-library.dll"_s);
    EXPECT_EQ(missing.module, nullptr);
    // The code and the system's own text for it, without its closing line break.
    const QString prefix = u"error %1: "_s.arg(ERROR_MOD_NOT_FOUND);
    EXPECT_TRUE(missing.failure.startsWith(prefix)) << missing.failure.toStdString();
    // Something must follow the prefix, which shows that the system's text was found and not just
    // the number.
    EXPECT_GT(missing.failure.size(), prefix.size()) << missing.failure.toStdString();
    EXPECT_FALSE(missing.failure.endsWith(u'\n')) << missing.failure.toStdString();
}

// The search over the folders with the system's loader: the first folder that holds the file
// gives the function, and a file that lacks it is named the way the user sees it.
TEST(LibraryLoadingTest, FindsTheLibraryInTheFirstFolderThatHoldsIt) {
    // value(2) gives an empty string when the list is shorter, which the next line catches.
    const QString system = FirebirdClientFolders().value(2);
    ASSERT_FALSE(system.isEmpty());
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    // The system folder comes last, so the search has to get past a folder not expected to hold
    // the library and past an empty entry.
    const QStringList folders{QString::fromWCharArray(temp), QString(), system};
    EXPECT_NE(LoadLibraryFunction(u"kernel32.dll"_s, folders, "GetTickCount", u"el sistema"_s),
              nullptr);
    try {
        LoadLibraryFunction(u"kernel32.dll"_s, folders, "fb_get_master_interface",
                            u"la biblioteca cliente de Firebird"_s);
        ADD_FAILURE() << "a library without the function was taken";
    } catch (const ZelmaError& error) {
        // The message joins the folder where the file was found, the file name, the caller's
        // description of the library and the missing function.
        EXPECT_EQ(error.message(), u"%1\\kernel32.dll no es la biblioteca cliente de Firebird: le "
                                   "falta la función fb_get_master_interface."_s.arg(system));
    }
}

} // namespace
