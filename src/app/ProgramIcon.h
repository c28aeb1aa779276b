#pragma once

#include <QIcon>

// The program's icon (icons/zelma.svg), in every size the window and the task bar ask for.
QIcon ProgramIcon();
