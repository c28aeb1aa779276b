#pragma once

#include "app/WindowLayout.h"

#include <QSettings>

// Where the layout is kept, as QSettings reads it back.
inline const QString kGeometry = QStringLiteral("ventana/geometria");
inline const QString kMaximized = QStringLiteral("ventana/maximizada");
inline const QString kColumns = QStringLiteral("rejilla/anchos");

// Writes the layout to the user's settings in the system's own store; returns what the user
// must hear when it could not.
QString StoreWindowLayout(QSettings& settings, const WindowLayout& layout);
