/*
 * Reads one value from an INI file through the Windows profile call, growing the buffer until the
 * value fits; the default comes back when the key is missing.
 */
#include "platform/ProfileFile.h"

#include <string>
#include <windows.h>

QString ReadProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& defaultValue) {
    const std::wstring file = fileName.toStdWString();
    const std::wstring sectionName = section.toStdWString();
    const std::wstring keyName = key.toStdWString();
    const std::wstring fallback = defaultValue.toStdWString();
    // With 256 characters, a length of 254 returns at once; 255 may mean a cut value, so the call
    // is repeated with 512.
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length =
            ::GetPrivateProfileStringW(sectionName.c_str(), keyName.c_str(), fallback.c_str(),
                                       value.data(), DWORD(value.size()), file.c_str());
        // A value cut to fit comes back one short of the buffer: try again with more room.
        if (length + 1 < value.size())
            return QString::fromWCharArray(value.data(), qsizetype(length));
        value.resize(value.size() * 2);
    }
}
