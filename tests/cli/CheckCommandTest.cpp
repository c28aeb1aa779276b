#include "SampleWorld.h"

#include "platform/Socket.h"

#include <QElapsedTimer>
#include <csignal>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

QStringList Words(const char* line) {
    return QString::fromLatin1(line).split(u' ', Qt::SkipEmptyParts);
}

// zelma-cli check on the sample world: the walk's lines on standard output, "FIN" last, and
// the exit status of the first link that broke, as the search's would be.
TEST(CheckCommand, PrintsTheWalkAndEndsWithTheStatusOfTheFirstBrokenLink) {
    struct Case {
        const char* name;
        std::function<void(SampleWorld&)> change; // the peer is started afterwards unless set
        int exitCode;
        QStringList says;
    };
    const Case cases[] = {
        {"sound world",
         {},
         0,
         {u"  [bien]  Saludo: admitido\nFIN\n"_s, u"Se usa la ruta del registro"_s,
          u"Ruta de la base de datos: "_s, u"Sucursal: 3"_s}},
        {"no ini file beside the program",
         [](SampleWorld& w) {
             QFile::remove(QDir(w.programFolder()).filePath(u"TrelvoCliente.ini"_s));
         },
         3,
         {u"  [FALLA] Archivo: "_s, u"[omitido] no se comprobó: antes falló"_s}},
        {"server not listening",
         [](SampleWorld& w) {
             w.startPeer();
             w.stopPeer();
         },
         4,
         {u"[FALLA] Conexión TCP a 127.0.0.1:"_s, u"[10061] No fue posible conectarse a Trelvo"_s}},
        {"handshake refused",
         [](SampleWorld& w) {
             w.startPeer(w.writePeerConfig(u"stranger.conf"_s,
                                           {{u"secret = .*"_s, u"secret = not the branch's"_s}}));
         },
         5,
         {u"[FALLA] Saludo: rechazado; el servidor respondió: "_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleWorld world;
        if (c.change)
            c.change(world);
        if (world.port == 0)
            world.startPeer();
        const ProgramRun run = world.cli(Words("check"));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(u"Programa\n          Versión: "_s))
            << run.out.toStdString();
        EXPECT_TRUE(run.out.endsWith(u"\nFIN\n"_s)) << run.out.toStdString();
        for (const QString& said : c.says) {
            EXPECT_TRUE(run.out.contains(said)) << said.toStdString() << "\n"
                                                << run.out.toStdString();
        }
        // It never writes the history nor queues anything.
        EXPECT_EQ(world.queued(), QStringList());
    }
}

TEST(CheckCommand, VersionAndUsage) {
    SampleWorld world;
    const QString version = QStringLiteral(ZELMA_VERSION_TEXT);
    const ProgramRun shown = world.cli(Words("--version"));
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.out, u"zelma-cli "_s + version + u'\n');
    const ProgramRun wrong = world.cli(Words("check --yes"));
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.contains(u"--yes no es una opción de check"_s))
        << wrong.err.toStdString();
    const ProgramRun help = world.cli(Words("--help"));
    EXPECT_TRUE(help.out.contains(u"     zelma-cli check\n"_s)) << help.out.toStdString();
}

// Ctrl+C while the handshake waits on a server that never answers: the walk says it was
// cancelled and closes with "FIN" at once, and the program ends by the signal. Its end may
// wait on the embedded engine letting the database go, which on a busy machine can take
// seconds (bounded by the grace and the wait for the library), but the report never does.
TEST(CheckCommand, CtrlCStopsTheWalkAndItsLinesSaySo) {
    SampleWorld world;
    SocketHandle silent = InvalidSocket;
    int port = 0;
    ASSERT_EQ(SocketListen("127.0.0.1", 0, silent, port), 0);
    world.pointAt(port);
    QProcess program;
    program.setProcessEnvironment(world.programEnvironment());
    program.start(world.cliPath(), Words("check"));
    ASSERT_TRUE(program.waitForStarted());
    QString out;
    QElapsedTimer waited;
    waited.start();
    const auto readUntil = [&](const QString& text, int ms) {
        waited.start();
        while (!out.contains(text) && waited.elapsed() < ms &&
               program.state() == QProcess::Running) {
            program.waitForReadyRead(50);
            out += QString::fromUtf8(program.readAllStandardOutput());
        }
        out += QString::fromUtf8(program.readAllStandardOutput());
        return waited.elapsed();
    };
    readUntil(u"Conexión TCP a"_s, 60000);
    ASSERT_TRUE(out.contains(u"[bien]  Conexión TCP a 127.0.0.1:"_s)) << out.toStdString();
    ::kill(pid_t(program.processId()), SIGINT);
    EXPECT_LT(readUntil(u"\nFIN\n"_s, 20000), 5000);
    EXPECT_TRUE(out.endsWith(u"  [omitido] Saludo: se canceló\nFIN\n"_s)) << out.toStdString();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(program.exitCode(), SIGINT);
    SocketClose(silent);
}

} // namespace
