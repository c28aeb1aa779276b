#include "platform/SystemInfo.h"

#include "platform/win32/Win32Api.h"

QString ProgramVersion() {
    return QString::fromStdString(win32::ProgramFileVersion());
}

QString ComputerName() {
    return QString::fromStdWString(win32::ComputerName());
}

QString WindowsUserName() {
    const std::wstring name = win32::UserName();
    return name.empty() ? QStringLiteral("Unknown") : QString::fromStdWString(name);
}

QString LocalIPAddress() {
    return QString::fromStdString(win32::LocalIPAddress());
}

QString SystemDescription() {
    return QString::fromStdString(win32::DescribeSystem(win32::QuerySystemVersion()));
}
