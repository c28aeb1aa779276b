#pragma once

#include <QString>

// The text the user sees for a Windows Sockets error code: empty for 0, the tool's own words
// for the codes it knows, "Winsock error (code)" for the rest.
QString WinsockErrorText(int code);
