#pragma once

#include <QString>

// What the tool tells the server about the machine it runs on. Each has the fallback that the
// handshake relies on, so none of them fails.
QString ProgramVersion();    // major.minor.release.build of this build; empty when unknown
QString ComputerName();      // empty when unknown
QString WindowsUserName();   // "Unknown" when it cannot be read
QString LocalIPAddress();    // first IPv4 address of the host's own name; " " without sockets
QString SystemDescription(); // the system's name and version, "..., 64-bit Edition"
