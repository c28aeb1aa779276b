/*
 * Reports a file's existence, kind and permission bits from one stat call; when the call fails the
 * facts keep their defaults.
 */
#include "platform/FileFacts.h"

#include <QFile>
#include <sys/stat.h>

FileFacts StatFile(const QString& path) {
    FileFacts facts;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return facts;
    facts.exists = true;
    facts.regular = S_ISREG(st.st_mode);
    // A bit of any kind for group or others counts: 0610 gives true just as 0644 does.
    facts.othersMayRead = (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
    return facts;
}
