/*
 * Tests for the file beside the program first and reads the registry only when that fails; the
 * path returned may name a file that does not exist.
 */
#include "config/ClientIniPath.h"

#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

QString ClientIniPath(const QString& programFolder) {
    const QString iniName = u"TrelvoCliente.ini"_s;
    const QString beside = QDir(programFolder).filePath(iniName);
    if (QFileInfo::exists(beside))
        return beside;
    const std::optional<RegistryKey> key = Registry::localMachine().openKey(kInstallKey.toString());
    const QString folder =
        key ? key->readString(kClientFolderValue.toString()).trimmed() : QString();
    // An absent key and a blank value both end here; QDir would take an empty folder for the
    // current directory.
    if (folder.isEmpty())
        return beside;
    // The installer records the folder as typed, usually with its closing backslash.
    return QDir(QDir::fromNativeSeparators(folder)).filePath(iniName);
}
