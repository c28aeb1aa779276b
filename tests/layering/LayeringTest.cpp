// The libraries stack one way: a file may include its own folder or a folder below it, never
// one above. A wrong arrow builds today and tangles the libraries tomorrow, so it fails here.

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Higher ranks may include lower ones; equal ranks may include each other, save the front ends.
const QHash<QString, int>& Ranks() {
    static const QHash<QString, int> ranks = {
        {u"seams"_s, 0},     {u"platform"_s, 1}, {u"config"_s, 2}, {u"db"_s, 2},
        {u"link"_s, 2},      {u"table"_s, 3},    {u"diag"_s, 3},   {u"recon"_s, 4},
        {u"replicate"_s, 5}, {u"report"_s, 5},   {u"app"_s, 6},    {u"cli"_s, 6},
        {u"server"_s, 6},
    };
    return ranks;
}

constexpr int kFrontEnds = 6;

// Folders whose files may open windows; below them the code speaks through the user interface
// seam only.
bool MayUseWidgets(const QString& folder) {
    return folder == u"app";
}

// The first line of code that a test of the system (_WIN32, Q_OS_WIN) keeps to one system; empty
// when there is none. Such a test may only choose the system's headers: a function that differs
// has a header and a file in each of the posix/ and win32/ folders.
QString SystemCodeOutsideItsFolder(const QStringList& lines) {
    static const QRegularExpression systemTest(uR"(^\s*#\s*if.*\b(_WIN32|Q_OS_WIN)\b)"_s);
    static const QRegularExpression opening(uR"(^\s*#\s*if)"_s);
    static const QRegularExpression closing(uR"(^\s*#\s*endif)"_s);
    static const QRegularExpression allowed(uR"(^\s*(#\s*(include|else|elif)\b.*|//.*)?$)"_s);
    int depth = 0; // of the #if blocks within a system's test, the test's own counted
    for (const QString& line : lines) {
        if (depth == 0) {
            if (systemTest.match(line).hasMatch())
                depth = 1;
            continue;
        }
        if (opening.match(line).hasMatch())
            ++depth;
        else if (closing.match(line).hasMatch())
            --depth;
        else if (!allowed.match(line).hasMatch())
            return line.trimmed();
    }
    return {};
}

// One line per wrong include, "file: reason". `root` holds src/ and server/.
QStringList LayeringFaults(const QString& root) {
    static const QRegularExpression include(uR"(^\s*#\s*include\s*[<"]([^>"]+)[>"])"_s);
    QStringList faults;
    for (const QString& top : {u"src"_s, u"server"_s}) {
        QDirIterator it(root + u'/' + top, {u"*.h"_s, u"*.cpp"_s}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = path.mid(root.size() + 1);
            const QStringList parts = relative.split(u'/');
            const QString folder = top == u"server" ? u"server"_s : parts.value(1);
            if (!Ranks().contains(folder)) {
                faults << relative + u": folder without a place in the layering"_s;
                continue;
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
                faults << relative + u": unreadable"_s;
                continue;
            }
            const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
            if (!parts.contains(u"posix"_s) && !parts.contains(u"win32"_s))
                if (const QString line = SystemCodeOutsideItsFolder(lines); !line.isEmpty())
                    faults << relative + u": code for one system outside posix/ and win32/: "_s +
                                  line;
            for (const QString& line : lines) {
                const QRegularExpressionMatch m = include.match(line);
                if (!m.hasMatch())
                    continue;
                const QString target = m.captured(1);
                if (!MayUseWidgets(folder) &&
                    (target.startsWith(u"QtWidgets") || target.startsWith(u"QWidget") ||
                     target.startsWith(u"QMessageBox") || target.startsWith(u"QApplication")))
                    faults << relative + u": widgets below the window: "_s + target;
                const QString included = target.section(u'/', 0, 0);
                if (!target.contains(u'/') || !Ranks().contains(included))
                    continue;
                if (Ranks().value(included) > Ranks().value(folder) ||
                    (Ranks().value(included) == Ranks().value(folder) && included != folder &&
                     Ranks().value(folder) == kFrontEnds))
                    faults << relative + u": includes "_s + target + u" from above"_s;
            }
        }
    }
    faults.sort();
    return faults;
}

TEST(Layering, SourcesIncludeOnlyTheirOwnFolderOrBelow) {
    EXPECT_EQ(LayeringFaults(QStringLiteral(ZELMA_SOURCE_DIR)), QStringList{});
}

void Write(const QString& path, const QByteArray& text) {
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The check itself must catch each kind of wrong arrow, and code for one system outside that
// system's folder, so a tree with one of each fails.
TEST(Layering, CatchesUpwardIncludesAndWidgetsBelowTheWindow) {
    QTemporaryDir dir;
    const QString root = dir.path();
    Write(root + u"/src/db/Ok.cpp"_s, "#include \"db/Other.h\"\n#include \"seams/Error.h\"\n");
    Write(root + u"/src/db/Up.cpp"_s, "#include \"table/MemTable.h\"\n");
    Write(root + u"/src/platform/Up.h"_s, "  #  include \"link/Codecs.h\"\n");
    Write(root + u"/src/seams/Up.h"_s, "#include \"platform/Memory.h\"\n");
    Write(root + u"/src/table/Up.cpp"_s,
          "#include \"recon/Workspace.h\"\n#include \"link/TableSink.h\"\n");
    Write(root + u"/src/recon/Box.cpp"_s, "#include <QMessageBox>\n");
    Write(root + u"/src/cli/Window.cpp"_s, "#include \"app/MainInv.h\"\n");
    Write(root + u"/src/app/Window.cpp"_s, "#include <QMessageBox>\n#include \"cli/X.h\"\n");
    Write(root + u"/server/Peer.cpp"_s,
          "#include \"recon/Search.h\"\n#include \"app/MainInv.h\"\n");
    Write(root + u"/src/gadgets/New.cpp"_s, "\n");
    Write(root + u"/src/platform/Headers.h"_s,
          "#ifdef _WIN32\n#include <winsock2.h>\n#else\n#include <netdb.h>\n#endif\nint f();\n");
    Write(root + u"/src/platform/win32/Call.cpp"_s,
          "#ifdef _WIN32\nint f() { return 1; }\n#endif\n");
    Write(root + u"/src/db/Call.cpp"_s,
          "#if defined(Q_OS_WIN)\n#include <io.h>\n#else\nint f() { return 0; }\n#endif\n");
    EXPECT_EQ(
        LayeringFaults(root),
        (QStringList{
            u"server/Peer.cpp: includes app/MainInv.h from above"_s,
            u"src/app/Window.cpp: includes cli/X.h from above"_s,
            u"src/cli/Window.cpp: includes app/MainInv.h from above"_s,
            u"src/db/Call.cpp: code for one system outside posix/ and win32/: int f() { return 0; }"_s,
            u"src/db/Up.cpp: includes table/MemTable.h from above"_s,
            u"src/gadgets/New.cpp: folder without a place in the layering"_s,
            u"src/platform/Up.h: includes link/Codecs.h from above"_s,
            u"src/recon/Box.cpp: widgets below the window: QMessageBox"_s,
            u"src/seams/Up.h: includes platform/Memory.h from above"_s,
            u"src/table/Up.cpp: includes recon/Workspace.h from above"_s,
        }));
}

} // namespace
