/*
 * Here installing a crash trace does nothing and its arguments are ignored.
 */
#include "platform/CrashTrace.h"

void InstallCrashTrace(const QString&, const QString&, CrashNotice) {}
