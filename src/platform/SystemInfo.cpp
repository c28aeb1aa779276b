/*
 * Turns a Windows version's numbers into one readable line: a product name picked from major and
 * minor, and from the build where those two no longer tell releases apart, then the service pack,
 * the numbers themselves and the system's width.
 */
#include "platform/SystemInfo.h"

using namespace Qt::StringLiterals;

QString DescribeWindows(const WindowsVersion& v) {
    QString name;
    // Packs the pair into one number, which keeps pairs apart while minor stays below 100: 6.1
    // gives 601, 10.0 gives 1000.
    switch (v.major * 100 + v.minor) {
    case 500:
        name = u"Windows 2000"_s;
        break;
    case 501:
        name = u"Windows XP"_s;
        break;
    case 502:
        name = v.server ? u"Windows Server 2003"_s : u"Windows XP"_s;
        break;
    case 600:
        name = v.server ? u"Windows Server 2008"_s : u"Windows Vista"_s;
        break;
    case 601:
        name = v.server ? u"Windows Server 2008 R2"_s : u"Windows 7"_s;
        break;
    case 602:
        name = v.server ? u"Windows Server 2012"_s : u"Windows 8"_s;
        break;
    case 603:
        name = v.server ? u"Windows Server 2012 R2"_s : u"Windows 8.1"_s;
        break;
    case 1000:
        // Several releases share 10.0, so the thresholds run from the highest down: server build
        // 17763 misses 20348 and becomes Server 2019.
        if (v.server)
            name = v.build >= 20348   ? u"Windows Server 2022"_s
                   : v.build >= 17763 ? u"Windows Server 2019"_s
                                      : u"Windows Server 2016"_s;
        else
            name = v.build >= 22000 ? u"Windows 11"_s : u"Windows 10"_s;
        break;
    // An unlisted pair still gets a description, since its numbers follow the plain name.
    default:
        name = u"Windows"_s;
    }
    if (v.servicePack > 0)
        name += u" Service Pack %1"_s.arg(v.servicePack);
    return u"%1 (Version %2.%3, Build %4, %5)"_s.arg(name)
        .arg(v.major)
        .arg(v.minor)
        .arg(v.build)
        .arg(v.wide ? u"64-bit Edition"_s : u"32-bit Edition"_s);
}
