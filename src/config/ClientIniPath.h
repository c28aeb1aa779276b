#pragma once

#include <QString>
#include <QStringView>

// Where the installer records the replication client's folder: a value of this key below
// HKEY_LOCAL_MACHINE, in the registry's 32-bit view, where the tool reads every key it reads.
inline constexpr QStringView kInstallKey = u"SOFTWARE\\Zelma";
inline constexpr QStringView kClientFolderValue = u"CarpetaTrelvo";

// The replication client's ini file, "TrelvoCliente.ini": the one beside the program when it
// is there; otherwise the one in the replication client's folder that the installer recorded,
// since the program keeps a folder of its own. With neither (nothing recorded), the path
// beside the program, which reads as empty. A registry that cannot be read raises ZelmaError.
// The one place that decides it, so that what the setup reads and what the connection check
// names agree.
QString ClientIniPath(const QString& programFolder);
