/*
 * Asks the system about a path, following symbolic links; a failed query reads as a missing file.
 */
#include "platform/FileFacts.h"

#include <QFile>

#ifdef _WIN32
#include <QFileInfo>
#else
#include <sys/stat.h>
#endif

FileFacts StatFile(const QString& path) {
    FileFacts facts;
#ifdef _WIN32
    const QFileInfo info(path);
    facts.exists = info.exists();
    facts.regular = info.isFile();
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return facts;
    facts.exists = true;
    facts.regular = S_ISREG(st.st_mode);
    // One group or other bit is enough: mode 0640 gives true, 0600 false.
    facts.othersMayRead = (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
#endif
    return facts;
}
