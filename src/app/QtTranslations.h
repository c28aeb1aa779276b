#pragma once

#include <QString>
#include <memory>

class QTranslator;

// Qt's own texts in Spanish (the buttons of message boxes, the calendar's tooltips), read from
// translations/ in the program's folder so that they do not depend on the system's language.
// Null when the file is missing or unreadable; the caller installs it.
std::unique_ptr<QTranslator> SpanishQtTexts(const QString& programFolder);
