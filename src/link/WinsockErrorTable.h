#pragma once

// The tool's own words (UTF-8) for the Windows Sockets error codes it knows; null for the
// rest. Free of Qt so that the Windows side is tested against the same table.
const char* WinsockErrorMessage(int code);
