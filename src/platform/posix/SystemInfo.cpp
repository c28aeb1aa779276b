/*
 * Describes the program, the user and the machine as text, in the forms Windows programs show,
 * from POSIX calls and /etc/os-release. The functions are independent of each other and keep no
 * state between calls. A failed lookup mostly gives an empty string; the user name and the system
 * description put fixed defaults in its place.
 */
#include "platform/SystemInfo.h"

#include <QFile>
#include <QStringList>
#include <arpa/inet.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

QString ProgramVersion() {
#ifdef ZELMA_VERSION_TEXT
    const QStringList parts = QStringLiteral(ZELMA_VERSION_TEXT).split(u'.');
    if (parts.size() != 4)
        return {};
    return parts.join(u'.');
#else
    return {};
#endif
}

QString ComputerName() {
    char name[256] = {};
    // The last byte is held back and stays zero, so the text is terminated even when the name
    // fills the buffer.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    QString text = QString::fromLocal8Bit(name);
    // Windows gives the NetBIOS name: upper case, no domain part.
    return text.section(u'.', 0, 0).toUpper();
}

QString WindowsUserName() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("Unknown");
}

QString LocalIPAddress() {
    char host[257] = {};
    if (gethostname(host, 256) != 0)
        return {};
    addrinfo hints{};
    // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid; only the first
    // address found is used.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return QString::fromLatin1(text);
}

QString SystemDescription() {
    QString name;
    QFile release(QStringLiteral("/etc/os-release"));
    if (release.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : release.readAll().split('\n'))
            if (line.startsWith("PRETTY_NAME="))
                name = QString::fromUtf8(line.mid(12)).remove(u'"');
    }
    utsname uts{};
    uname(&uts);
    if (name.isEmpty())
        name = QString::fromLocal8Bit(uts.sysname);
    const QStringList numbers = QString::fromLocal8Bit(uts.release).split(u'.');
    // A piece that is absent or not wholly a number counts as 0: release 6.1.55 gives Version 6.1,
    // Build 55, while a third piece such as 0-91-generic gives Build 0.
    auto number = [&](int i) {
        return i < numbers.size() ? QString::number(numbers[i].toInt()) : QStringLiteral("0");
    };
    // A 32-bit program on a 64-bit system still reports 64-bit, through machine names such as
    // x86_64.
    const bool wide = sizeof(void*) == 8 || QString::fromLocal8Bit(uts.machine).contains(u"64");
    return QStringLiteral("%1 (Version %2.%3, Build %4, %5)")
        .arg(name, number(0), number(1), number(2),
             wide ? QStringLiteral("64-bit Edition") : QStringLiteral("32-bit Edition"));
}
