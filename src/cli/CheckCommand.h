#pragma once

#include "seams/UserInterface.h"

#include <QString>
#include <QTextStream>

class Cancellation;

// zelma-cli check: the connection check's lines, on out as the walk goes, for a terminal as
// the window's boxes are (no control character gets through). A stop request ends the walk.
// The kind of the first link that broke.
FailureKind RunConnectionCheck(const QString& programFolder, QTextStream& out, Cancellation* stop);

// zelma-cli --version.
QString VersionText();
