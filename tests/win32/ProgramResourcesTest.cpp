// The programs' resources as Windows reads them: the version resource's Spanish (Mexico)
// texts, through the version library, and zelma.exe's icon in the sizes the shell asks for.
// The programs' folder comes in ZELMA_RUN_FOLDER.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace {

// Unset, empty and too long for the buffer all give an empty string, which the first test reports
// before it uses the folder.
QString runFolder() {
    wchar_t value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"ZELMA_RUN_FOLDER", value, 1024);
    return length > 0 && length < 1024 ? QString::fromWCharArray(value, length) : QString();
}

// Holds the raw version block of one program. VerQueryValueW hands out pointers into this buffer,
// so they last only as long as it does; an empty buffer means the block could not be read.
struct VersionTexts {
    std::vector<char> data;
    // The one language block: Spanish (Mexico), UTF-16.
    bool spanishOnly() const {
        const void* translation = nullptr;
        UINT size = 0;
        // Each translation entry is a pair of WORDs, language and code page, so 4 bytes mean
        // exactly one entry; two languages would give 8.
        if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                              const_cast<void**>(&translation), &size) ||
            size != 4)
            return false;
        const auto* pair = static_cast<const WORD*>(translation);
        return pair[0] == 0x080A && pair[1] == 1200;
    }
    QString text(const QString& name) const {
        // The block is named by language and code page in hexadecimal: 080A, then 04B0, which is
        // the 1200 checked above.
        const std::wstring path = (u"\\StringFileInfo\\080A04B0\\"_s + name).toStdWString();
        void* value = nullptr;
        UINT size = 0;
        // A string the block lacks comes back empty, so the comparison in the test fails with the
        // program's name.
        if (!::VerQueryValueW(data.data(), path.c_str(), &value, &size) || size == 0)
            return {};
        return QString::fromWCharArray(static_cast<const wchar_t*>(value)).trimmed();
    }
};

VersionTexts readVersion(const QString& program) {
    const std::wstring path = (runFolder() + u'\\' + program).toStdWString();
    VersionTexts texts;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
    if (size == 0)
        return texts;
    texts.data.resize(size);
    // The buffer already has its full size here, so it must be emptied for a failed read to show
    // as a missing resource.
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, texts.data.data()))
        texts.data.clear();
    return texts;
}

} // namespace

TEST(ProgramResourcesTest, EachProgramSaysWhatItIsInSpanish) {
    ASSERT_FALSE(runFolder().isEmpty()) << "ZELMA_RUN_FOLDER names no folder";
    struct Case {
        const char16_t* program;
        const char16_t* description;
    };
    const Case cases[] = {
        {u"zelma.exe", u"Zelma - Diferencias de inventario"},
        {u"zelma-cli.exe", u"Zelma - Diferencias de inventario desde la línea de comandos"},
        {u"replication-server.exe", u"Zelma - Servidor de replicación para pruebas"},
    };
    // Taken from the first program in the table; the later ones must carry the same version.
    QString version;
    for (const Case& c : cases) {
        const QString program = QString::fromUtf16(c.program);
        const VersionTexts texts = readVersion(program);
        // Stops the test here, because the queries below need a block to search.
        ASSERT_FALSE(texts.data.empty()) << program.toStdString() << ": no version resource";
        EXPECT_TRUE(texts.spanishOnly()) << program.toStdString();
        EXPECT_EQ(texts.text(u"FileDescription"_s), QString::fromUtf16(c.description))
            << program.toStdString();
        EXPECT_EQ(texts.text(u"ProductName"_s), u"Zelma") << program.toStdString();
        EXPECT_EQ(texts.text(u"CompanyName"_s), u"Zelma") << program.toStdString();
        EXPECT_TRUE(texts.text(u"LegalCopyright"_s).startsWith(u"© "_s)) << program.toStdString();
        EXPECT_EQ(texts.text(u"OriginalFilename"_s), program) << program.toStdString();
        const QString fileVersion = texts.text(u"FileVersion"_s);
        EXPECT_EQ(fileVersion.split(u'.').size(), 4) << program.toStdString();
        EXPECT_EQ(texts.text(u"ProductVersion"_s), fileVersion) << program.toStdString();
        if (version.isEmpty())
            version = fileVersion;
        EXPECT_EQ(fileVersion, version) << program.toStdString() << ": another version";
    }
}

TEST(ProgramResourcesTest, TheWindowProgramCarriesItsIconInEverySize) {
    const std::wstring path = (runFolder() + u"\\zelma.exe"_s).toStdWString();
    // What Explorer, the Start menu and the installed-programs list show.
    EXPECT_EQ(::ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0), 1u);
    // Mapped as data only: its resources can be read, but none of its code runs and its imports
    // are not loaded.
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // Qt's window class loads the icon by this name.
    HRSRC group = ::FindResourceW(module, L"IDI_ICON1", MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    // The pointer leads into the mapped module and needs no release of its own, but it is valid
    // only until FreeLibrary, so the sizes are copied out first.
    const auto* header = static_cast<const BYTE*>(::LockResource(::LoadResource(module, group)));
    ASSERT_NE(header, nullptr);
    // GRPICONDIR: reserved, type 1, count; then 14 bytes per picture, width and height first
    // (0 stands for 256).
    const WORD count = *reinterpret_cast<const WORD*>(header + 4);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        // The third picture, i = 2, starts at 6 + 28 = 34. Its first byte is the width, and one
        // byte cannot hold 256, hence the zero.
        const BYTE width = header[6 + 14 * i];
        sizes.push_back(width == 0 ? 256 : width);
    }
    // Other sizes may be present too; only the absence of one of these fails, and the message
    // names it.
    for (const int wanted : {16, 24, 32, 48, 256})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), wanted), sizes.end()) << wanted;
    ::FreeLibrary(module);
}
