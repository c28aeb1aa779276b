/*
 * Fills FileFacts from one QFileInfo; a missing path leaves both flags false.
 */
#include "platform/FileFacts.h"

#include <QFileInfo>

FileFacts StatFile(const QString& path) {
    FileFacts facts;
    const QFileInfo info(path);
    facts.exists = info.exists();
    facts.regular = info.isFile();
    return facts;
}
