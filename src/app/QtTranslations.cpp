/*
 * Loads qtbase_es from the translations folder under the program's; when loading fails, the
 * translator is freed on return.
 */
#include "app/QtTranslations.h"

#include <QTranslator>

std::unique_ptr<QTranslator> SpanishQtTexts(const QString& programFolder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_es"),
                          programFolder + QStringLiteral("/translations")))
        return nullptr;
    return translator;
}
