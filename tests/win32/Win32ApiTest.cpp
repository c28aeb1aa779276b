// The Windows side of the platform layer against the real system calls (Windows, or Wine).
#include "platform/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <regex>
#include <windows.h>

namespace {

// Compares what the win32 wrappers return with a second source: registry keys written through
// reg.exe, environment variables, an ini file made on the spot, direct system calls and a table of
// fixed versions. The registry tests share keys that their fixture writes once, before the first
// of them runs. Other tests prepare their own input or read the running machine, so they depend on
// no order among themselves.
std::wstring environment(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    // On success the call returns the characters copied, without the final null; when the buffer
    // is too small it returns the size it would need. A length of 1024 or more therefore means
    // that nothing usable was copied, and it gives an empty string, as an unset variable does.
    return std::wstring(value, length < 1024 ? length : 0);
}

// reg.exe, as an administrator would write the keys; fails the test when it does not run.
void reg(const std::wstring& arguments) {
    const std::wstring command = L"reg " + arguments + L" /f >nul 2>nul";
    // A fatal assertion leaves this helper only, so the set-up that called it goes on to its next
    // key with the failure recorded. It also requires the function to return void.
    ASSERT_EQ(_wsystem(command.c_str()), 0)
        << "reg " << std::string(arguments.begin(), arguments.end());
}

// Joins the bytes in pairs, low byte first, and stops at the first zero unit, so 6C 00 6F 00 00 00
// gives "lo". Empty data gives an empty string, and an odd last byte is ignored.
std::wstring text(const win32::RegistryData& value) {
    std::wstring out;
    for (std::size_t i = 0; i + 1 < value.bytes.size(); i += 2) {
        const wchar_t unit = wchar_t(value.bytes[i] | (value.bytes[i + 1] << 8));
        if (unit == 0)
            break;
        out += unit;
    }
    return out;
}

class RegistryTest : public ::testing::Test {
protected:
    // Runs once for the whole suite and writes under HKLM, so the process needs the right to do
    // that. The /f that reg() adds overwrites keys left by an earlier run without a prompt.
    static void SetUpTestSuite() {
        const std::wstring key = L"HKLM\\SOFTWARE\\ZelmaPrueba\\Conexiones";
        reg(L"add " + key + L"\\Muestra /v Protocolo /t REG_DWORD /d 10 /reg:32");
        reg(L"add " + key +
            L"\\Muestra /v \"Nombre del servidor\" /t REG_SZ /d localhost "
            L"/reg:32");
        reg(L"add " + key + L"\\Otra /v \"Directorio de datos\" /t REG_SZ /d C:\\Datos /reg:32");
        // Only in the 64-bit view: a 32-bit program never sees it.
        reg(L"add " + key + L"\\Solo64 /v Protocolo /t REG_DWORD /d 1 /reg:64");
    }
};

TEST_F(RegistryTest, ReadsTheThirtyTwoBitViewOnly) {
    const std::wstring key = L"SOFTWARE\\ZelmaPrueba\\Conexiones";
    // The parent must be there first: without it the two negative checks below would pass for the
    // wrong reason.
    ASSERT_TRUE(win32::RegistryKeyExists(key));
    EXPECT_TRUE(win32::RegistryKeyExists(key + L"\\Muestra"));
    EXPECT_FALSE(win32::RegistryKeyExists(key + L"\\Solo64"));
    EXPECT_FALSE(win32::RegistryKeyExists(key + L"\\Falta"));

    std::vector<std::wstring> names = win32::RegistrySubkeyNames(key);
    // The names are sorted so that the check doesn't rest on the order of enumeration. Comparing
    // the whole list also proves that Solo64 isn't listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Muestra", L"Otra"}));
    EXPECT_TRUE(win32::RegistrySubkeyNames(key + L"\\Falta").empty());
}

TEST_F(RegistryTest, ReadsIntegersAndTextsWithTheirTypes) {
    const std::wstring key = L"SOFTWARE\\ZelmaPrueba\\Conexiones\\";
    const auto number = win32::RegistryValue(key + L"Muestra", L"Protocolo");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->type, static_cast<unsigned long>(REG_DWORD));
    // The size is asserted before the first byte is read. A REG_DWORD is stored low byte first, so
    // 10 is 0A 00 00 00.
    ASSERT_EQ(number->bytes.size(), 4u);
    EXPECT_EQ(number->bytes[0], 10);

    // The name is asked for in other letter case than it was written in, since registry value
    // names ignore case.
    const auto server = win32::RegistryValue(key + L"Muestra", L"nombre DEL servidor");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->type, static_cast<unsigned long>(REG_SZ));
    EXPECT_EQ(text(*server), L"localhost");
    const auto folder = win32::RegistryValue(key + L"Otra", L"Directorio de datos");
    ASSERT_TRUE(folder);
    EXPECT_EQ(text(*folder), L"C:\\Datos");

    // Two ways to have no value: a missing name in a key that exists, and a key that exists in the
    // 64-bit view only.
    EXPECT_FALSE(win32::RegistryValue(key + L"Muestra", L"Falta"));
    EXPECT_FALSE(win32::RegistryValue(key + L"Solo64", L"Protocolo"));
}

TEST(SpecialFolderTest, CommonApplicationDataIsTheSystemsFolder) {
    const std::wstring folder = win32::SpecialFolderPath(0x23); // CSIDL_COMMON_APPDATA
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder, environment(L"ProgramData"));
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    // INVALID_FILE_ATTRIBUTES has all its bits set, so without this check a failed call would pass
    // the directory test below.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(win32::SpecialFolderPath(0x7f).empty()); // no such folder
}

TEST(ProfileTest, ReadsValuesByTheProfileRules) {
    wchar_t folder[MAX_PATH + 1] = {};
    ASSERT_GT(::GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring file = std::wstring(folder) + L"ZelmaPrueba.ini";
    const std::string longValue(3000, 'x');
    {
        // Binary mode keeps each \r\n as written; text mode would turn it into \r\r\n. The
        // enclosing block closes the stream, so the whole file is on disk before the first read.
        std::ofstream out(std::string(file.begin(), file.end()), std::ios::binary);
        out << "[otra]\r\nconexion=no\r\n"
               "[Trelvo_Cliente]\r\n  Conexion  =  \"Muestra\"  \r\nconexion=segunda\r\n"
               "db_empresa=EMPRESA ; no es comentario\r\nlargo="
            << longValue
            << "\r\n"
               "[trelvo_cliente]\r\nvacio=\r\nsolo_aqui=no\r\n";
    }
    auto read = [&](const wchar_t* key) {
        return win32::ProfileString(file, L"trelvo_cliente", key, L"(falta)");
    };
    // One read shows four rules: section and key ignore case, the first of two equal keys wins,
    // blanks around the value go, and so do its quotes.
    EXPECT_EQ(read(L"CONEXION"), L"Muestra");
    EXPECT_EQ(read(L"db_empresa"), L"EMPRESA ; no es comentario");
    // All 3000 characters must come back, so a fixed small buffer in the wrapper would fail here.
    EXPECT_EQ(read(L"largo"), std::wstring(longValue.begin(), longValue.end()));
    EXPECT_EQ(read(L"no_existe"), L"(falta)");
    EXPECT_EQ(win32::ProfileString(file + L".falta", L"trelvo_cliente", L"conexion", L""), L"");
    ::DeleteFileW(file.c_str());
}

TEST(IdentityTest, NamesAndAddressOfThisMachine) {
    const std::wstring computer = win32::ComputerName();
    EXPECT_FALSE(computer.empty());
    EXPECT_EQ(computer, environment(L"COMPUTERNAME"));
    const std::wstring user = win32::UserName();
    EXPECT_FALSE(user.empty());
    EXPECT_EQ(user, environment(L"USERNAME"));

    const std::string address = win32::LocalIPAddress();
    // Checks the form only, four groups of one to three digits, because the address depends on the
    // machine.
    EXPECT_TRUE(std::regex_match(address, std::regex(R"(\d{1,3}(\.\d{1,3}){3})"))) << address;
}

TEST(SystemVersionTest, DescribesTheRunningSystem) {
    const win32::SystemVersion version = win32::QuerySystemVersion();
    EXPECT_GE(version.major, 5u);
    EXPECT_TRUE(version.wide);
    const std::string description = win32::DescribeSystem(version);
    // The pattern wants a name between "Windows" and the bracket, so a system that gets the plain
    // "Windows" of an unknown version fails here.
    EXPECT_TRUE(std::regex_match(
        description,
        std::regex(R"(Windows [^(]+ \(Version \d+\.\d+, Build \d+, 64-bit Edition\))")))
        << description;
}

TEST(SystemVersionTest, NamesEachVersion) {
    struct Case {
        win32::SystemVersion version;
        const char* description;
    } cases[] = {
        {{5, 1, 2600, 3, false, false},
         "Windows XP Service Pack 3 (Version 5.1, Build 2600, 32-bit Edition)"},
        {{6, 1, 7601, 1, false, true},
         "Windows 7 Service Pack 1 (Version 6.1, Build 7601, 64-bit Edition)"},
        {{6, 1, 7601, 1, true, true},
         "Windows Server 2008 R2 Service Pack 1 (Version 6.1, Build 7601, 64-bit Edition)"},
        {{6, 3, 9600, 0, false, true}, "Windows 8.1 (Version 6.3, Build 9600, 64-bit Edition)"},
        {{10, 0, 19045, 0, false, true}, "Windows 10 (Version 10.0, Build 19045, 64-bit Edition)"},
        {{10, 0, 22631, 0, false, true}, "Windows 11 (Version 10.0, Build 22631, 64-bit Edition)"},
        {{10, 0, 17763, 0, true, true},
         "Windows Server 2019 (Version 10.0, Build 17763, 64-bit Edition)"},
        {{11, 2, 30000, 0, false, true}, "Windows (Version 11.2, Build 30000, 64-bit Edition)"},
    };
    // The table covers the choices that the numbers alone don't settle: 6.1 is Windows 7 or Server
    // 2008 R2 by the fifth field, and 10.0 is Windows 10 at build 19045 but 11 at 22631. Service
    // pack 0 adds no text.
    for (const Case& c : cases)
        EXPECT_EQ(win32::DescribeSystem(c.version), c.description);
}

TEST(VersionResourceTest, ReadsTheFourNumbersOfThisProgram) {
    EXPECT_EQ(win32::ProgramFileVersion(), "3.14.159.2653");
}

} // namespace

// What the run-time loading of the Firebird client stands on: a library by full path with the
// system's reason when it is not there, and the folders it is looked for in.
TEST(LibraryLoadingTest, LoadsByFullPathAndTellsWhyNot) {
    const std::wstring system = win32::SystemFolder();
    ASSERT_FALSE(system.empty());
    const win32::LoadedLibrary kernel = win32::LoadLibraryAt(system + L"\\kernel32.dll");
    ASSERT_NE(kernel.module, nullptr);
    EXPECT_NE(win32::LibraryFunction(kernel.module, "GetTickCount"), nullptr);
    EXPECT_EQ(win32::LibraryFunction(kernel.module, "fb_get_master_interface"), nullptr);

    const win32::LoadedLibrary missing = win32::LoadLibraryAt(system + L"\\no-such-library.dll");
    EXPECT_EQ(missing.module, nullptr);
    EXPECT_EQ(missing.error, static_cast<unsigned long>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(win32::SystemErrorText(missing.error).empty());

    // The folder of this test program, as GetModuleFileNameW names the program.
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring program(path, length);
    const std::wstring folder = win32::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    // The folder comes without a final backslash, so one more character is compared to take in the
    // separator. The next check finds no further backslash, which proves it is the direct parent
    // and not a folder higher up.
    EXPECT_EQ(program.substr(0, folder.size() + 1), folder + L'\\');
    EXPECT_EQ(program.find(L'\\', folder.size() + 1), std::wstring::npos);
}
