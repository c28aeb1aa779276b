#pragma once

#include <QString>

// What the tool tells the server about the machine it runs on. Each has the fallback that the
// handshake relies on, so none of them fails.
QString ProgramVersion();    // major.minor.release.build of this build; empty when unknown
QString ComputerName();      // empty when unknown
QString WindowsUserName();   // "Unknown" when it cannot be read
QString LocalIPAddress();    // first IPv4 address of the host's own name; " " without sockets
QString SystemDescription(); // the system's name and version, "..., 64-bit Edition"

// A Windows version as the system reports it, and the description SystemDescription gives of
// it on Windows: "Windows 10 (Version 10.0, Build 19045, 64-bit Edition)", with
// " Service Pack N" after the name when one is installed.
struct WindowsVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
    unsigned servicePack = 0;
    bool server = false;
    bool wide = false; // a 64-bit system
};
QString DescribeWindows(const WindowsVersion& version);
