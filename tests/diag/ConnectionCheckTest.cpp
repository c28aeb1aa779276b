/*
 * Builds a small client installation in a temporary folder, runs the connection check over it and
 * compares the result, the reported lines and the transcript with what the case expects. A case
 * takes a CheckWorld, changes one thing in it, calls finish() to write the files and start the
 * peer, and then hands the world to Walk(), which collects what the check reports. A table of
 * broken worlds covers how failures are named and how later links are skipped. Separate tests
 * cover hidden values, the absence of changes to what is read, and cancelling midway.
 */
#include "diag/ConnectionCheck.h"
#include "PeerConfig.h"
#include "ReplicationServer.h"
#include "db/PasswordScheme.h"
#include "fixture/CompanyFixture.h"
#include "link/HandshakeTexts.h"
#include "platform/Socket.h"
#include "support/ConnectionSources.h"
#include "support/FirebirdServer.h"

#include <QRandomGenerator>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Stored in the branch's settings and, by default, given to the peer as well, so the handshake is
// accepted unless a case changes one side.
const QString kSecret = u"secreto-de-la-prueba"_s;
// The plain password the built-in stored one unscrambles to.
const QString kTrialPassword = u"Tz8mQ4"_s;
// Used for the branch record, for the "Sucursal" setting and for the peer's branch entry, so that
// both ends speak of the same branch.
constexpr int kBranchId = 7;

// A port on loopback that nobody listens on: taken from the system, then let go.
int FreePort() {
    // Port 0 lets the system choose, and the chosen number comes back in port. Closing the socket
    // straight away is what makes a later connection to that number be refused.
    SocketHandle listening = InvalidSocket;
    int port = 0;
    EXPECT_EQ(SocketListen("127.0.0.1", 0, listening, port), 0);
    SocketClose(listening);
    return port;
}

// A branch workstation as the check meets it: the client's ini file beside the program,
// ProgramData.xml and a registry that lists another connection, the company database with
// its settings, and the replication server peer on loopback serving the server's copy. A case
// breaks one link before the world is finished.
class CheckWorld {
public:
    // Leaves the branch database open, so that a case can still run statements on it before
    // finish() closes it. The server's copy is created and released at once, because the peer
    // opens it by path.
    CheckWorld() {
        EXPECT_TRUE(folder.isValid());
        branch = std::make_unique<CompanyFixture>(branchPath());
        branch->addBranch(kBranchId, u"L"_s, u"A"_s);
        branch->writeSetting({u"Sucursal"_s}, QString::number(kBranchId));
        branch->writeSetting({HandshakeSettingTop(), HandshakeSettingSub(), HandshakeSettingName()},
                             HandshakeSettingValue(kSecret));
        // The address can be written now, but the port has to wait for finish(), since it is known
        // only once the peer is listening.
        branch->writeSetting({u"Trelvo"_s, u"Config_Cliente"_s, u"servidor"_s}, u"127.0.0.1"_s);
        { CompanyFixture server(serverPath()); }
    }
    // The peer exists only after finish(), hence the test for null. It is stopped here, before the
    // members are destroyed, while the folder with its databases still exists.
    ~CheckWorld() {
        if (peer)
            peer->stop();
    }

    QString programFolder() const { return folder.filePath(u"Programa"_s); }
    QString branchPath() const { return folder.filePath(u"BRANCH.FDB"_s); }
    QString serverPath() const { return folder.filePath(u"SERVER.FDB"_s); }

    // Starts the peer and writes what the case left as it is.
    void finish() {
        // The order matters: the peer must be started before its port can be read, the port must
        // be stored before the branch database is closed, and the case's changes must already be
        // in the fields, because they are read here.
        PeerConfig config;
        config.port = 0;
        config.idleTimeoutMs = 20000;
        config.pingIntervalMs = 0;
        config.requestsDatabase = folder.filePath(u"REQUESTS.FDB"_s);
        // Takes the secret from the field and not from kSecret, so a case can make the peer expect
        // another one while the branch keeps its own.
        config.branches.push_back({QString::number(kBranchId), serverPath(), peerSecret, u'.'});
        peer = std::make_unique<ReplicationServer>(config, [](const QString&) {});
        peer->start();
        // A port set by the case is kept. The peer then listens on one port while the branch's
        // settings name another, which is how the refused connection is produced.
        if (port == 0)
            port = peer->port();
        branch->writeSetting({u"Trelvo"_s, u"Config_Cliente"_s, u"puerto"_s},
                             QString::number(port));
        branch->close();
        // With writeIni false nothing is written to the program folder. A text given by the case
        // replaces the generated one whole, so conexion and empresa then have no effect on the
        // file.
        if (writeIni)
            WriteTestFile(programFolder() + u"/TrelvoCliente.ini"_s,
                          iniText.isEmpty() ? ClientIniText(conexion, empresa) : iniText);
        const QString appData = folder.filePath(u"appdata"_s);
        // The connection "Local" has the temporary folder as its data folder, so empresa "BRANCH"
        // leads to BRANCH.FDB there, and "FALTA" to a FALTA.FDB that was never created.
        WriteTestFile(
            appData + u"/Microsip/ProgramData.xml"_s,
            ProgramDataXml(XmlConnection(u"Local"_s, xmlServer, folder.path() + u'/', u"0"_s))
                .toUtf8());
        const QString registry = folder.filePath(u"registry.reg"_s);
        // The registry lists just "Otra", with a folder that does not exist. A sound walk must
        // therefore take its path from ProgramData.xml, and a search for "Matriz" finds a
        // different name in either source.
        WriteTestFile(registry,
                      RegistryExport(RegConnection(u"Otra"_s, 0, {}, u"/no/existe/"_s)).toUtf8());
        sources.set(appData, registry);
    }

    // Declared first so that it is destroyed last, after the fixture and the peer that use files
    // inside it.
    ServerFolder folder;
    std::unique_ptr<CompanyFixture> branch;
    std::unique_ptr<ReplicationServer> peer;
    PlatformSourcesScope sources;
    bool writeIni = true;
    QByteArray iniText; // empty: the section and keys as the client writes them
    QString conexion = u"Local"_s;
    QString empresa = u"BRANCH"_s;
    QString xmlServer;
    QString peerSecret = kSecret;
    int port = 0; // 0: the peer's
};

// The outcome of one run, kept in two forms: the lines as reported, for checks on link and state,
// and the transcript's text, for checks on wording.
struct Walked {
    FailureKind kind;
    QList<CheckLine> lines;
    QString text;

    QList<CheckLine> withState(CheckState state) const {
        QList<CheckLine> found;
        for (const CheckLine& line : lines)
            if (line.state == state)
                found << line;
        return found;
    }
    // Several skipped lines of one link count once, and links keep the order in which they were
    // first reported, so the result can be compared directly with an expected list.
    QList<CheckLink> skippedLinks() const {
        QList<CheckLink> links;
        for (const CheckLine& line : withState(CheckState::Skipped))
            if (!links.contains(line.link))
                links << line.link;
        return links;
    }
};

// The callback feeds the list and the transcript from the same lines. The text is taken after
// end(), because the tests expect the closing "FIN" in it.
Walked Walk(const CheckWorld& world) {
    Walked walked;
    CheckTranscript transcript;
    ConnectionCheck check(world.programFolder(), [&](const CheckLine& line) {
        walked.lines << line;
        transcript.add(line);
    });
    check.setReadTimeoutMs(20000);
    walked.kind = check.run();
    transcript.end();
    walked.text = transcript.text();
    return walked;
}

// Sets the stored password for one case, and back when it goes.
class StoredPasswordScope {
public:
    // An empty string leaves the environment untouched, so cases without a password of their own
    // run with the built-in stored one.
    explicit StoredPasswordScope(const QString& stored) {
        if (!stored.isEmpty())
            qputenv("ZELMA_DB_PASSWORD_STORED", stored.toUtf8());
    }
    ~StoredPasswordScope() { qunsetenv("ZELMA_DB_PASSWORD_STORED"); }
};

// One row of the table: how to break the world and what the walk must then report. The function
// runs on a world that is built but not finished.
struct BrokenWorld {
    const char* label;
    std::function<void(CheckWorld&)> breakIt;
    FailureKind kind;
    // The link of the first failed line and what it says; none for a sound world.
    std::optional<CheckLink> failedAt;
    QString failedText;
    QList<CheckLink> skipped;
    QString wrongPassword;    // plain; the stored form is made of it
    bool needsServer = false; // through the Firebird server
    QStringList alsoSays;     // texts elsewhere in the transcript
};

// Runs the whole table in one test. For a broken world it checks the first failed line, the exact
// list of skipped links and the extra texts; for the sound one, that no line failed.
TEST(ConnectionCheckTest, EachBrokenLinkIsNamedAndTheLinksAfterItAreSkipped) {
    // The links that follow Ini, in walking order. When Sources is the one that fails, mid(1)
    // drops it and leaves the four after it.
    const QList<CheckLink> afterIni{CheckLink::Sources, CheckLink::Library, CheckLink::Database,
                                    CheckLink::Settings, CheckLink::Server};
    const BrokenWorld worlds[] = {
        {"sound",
         [](CheckWorld&) {},
         FailureKind::None,
         std::nullopt,
         {},
         {},
         {},
         false,
         {u"Se usa la ruta de ProgramData.xml"_s, u"Saludo: admitido"_s, u"conexion = Local"_s}},
        {"no ini file",
         [](CheckWorld& w) { w.writeIni = false; },
         FailureKind::Database,
         CheckLink::Ini,
         u"TrelvoCliente.ini: no existe"_s,
         afterIni,
         {},
         false,
         {}},
        {"a misspelt section",
         [](CheckWorld& w) {
             // The file is found and readable, but neither key is in the expected section, so
             // conexion fails first and db_empresa is reported as empty too.
             w.iniText = "[trelvo_clinte]\r\nconexion=Local\r\ndb_empresa=BRANCH\r\n";
         },
         FailureKind::Database,
         CheckLink::Ini,
         u"conexion: vacío o no está en la sección [trelvo_cliente]"_s,
         afterIni,
         {},
         false,
         {u"[FALLA] db_empresa: vacío"_s, u"TrelvoCliente.ini: encontrado"_s}},
        {"a connection neither source lists",
         [](CheckWorld& w) { w.conexion = u"Matriz"_s; },
         FailureKind::Database,
         CheckLink::Sources,
         u"Ninguna fuente lista la conexión \"Matriz\""_s,
         afterIni.mid(1),
         {},
         false,
         {u"no lista la conexión \"Matriz\" (lista: Local)"_s,
          u"no lista la conexión \"Matriz\" (lista: Otra)"_s}},
        {"a database file that does not exist",
         [](CheckWorld& w) { w.empresa = u"FALTA"_s; },
         FailureKind::Database,
         CheckLink::Database,
         u"(335544344) No fue posible encontrar la base de datos"_s,
         {CheckLink::Settings, CheckLink::Server},
         {},
         false,
         {u"FALTA.FDB"_s}},
        {"a wrong password, through the Firebird server",
         [](CheckWorld& w) { w.xmlServer = u"127.0.0.1"_s; },
         FailureKind::Database,
         CheckLink::Database,
         u"(335544472) El nombre de usuario o la contraseña no son válidos"_s,
         {CheckLink::Settings, CheckLink::Server},
         u"Mala99"_s,
         true,
         {u"Usuario EXP_SYNC_USER, rol USUARIO_MICROSIP"_s, u"127.0.0.1:"_s}},
        {"a port nobody listens on",
         [](CheckWorld& w) { w.port = FreePort(); },
         FailureKind::ServerConnection,
         CheckLink::Server,
         u"[10061] No fue posible conectarse a Trelvo"_s,
         {},
         {},
         false,
         {u"Dirección de 127.0.0.1: 127.0.0.1:"_s}},
        {"a refused handshake",
         [](CheckWorld& w) { w.peerSecret = u"otro-secreto"_s; },
         FailureKind::ServerReply,
         CheckLink::Server,
         u"Saludo: rechazado; el servidor respondió:"_s,
         {},
         {},
         false,
         {u"Conexión TCP a 127.0.0.1:"_s}},
        {"an unset secret",
         [](CheckWorld& w) {
             // Works because the branch database is still open at this point. With no secret the
             // handshake is not attempted and Server counts as skipped, yet the TCP connection is
             // still tried and reported.
             w.branch->execute(
                 u"delete from exp_registro where nombre = '%1'"_s.arg(HandshakeSettingName()));
         },
         FailureKind::Database,
         CheckLink::Settings,
         u"Secreto del saludo: no está definido"_s,
         {CheckLink::Server},
         {},
         false,
         {u"Saludo: no se intentó"_s, u"Conexión TCP a 127.0.0.1:"_s}},
    };
    // A fixed seed makes the scrambled password the same on every run.
    QRandomGenerator random(3);
    for (const BrokenWorld& c : worlds) {
        SCOPED_TRACE(c.label);
        // Without a Firebird server the case is passed over on a developer's machine but counts as
        // a failure in CI. Either way the loop goes on with the remaining cases.
        if (c.needsServer && !FirebirdServerReachable()) {
            if (qEnvironmentVariable("CI") == u"true")
                ADD_FAILURE() << "The Firebird server on 127.0.0.1:3050 is not running";
            continue;
        }
        CheckWorld world;
        c.breakIt(world);
        world.finish();
        // Comes after finish(), which has closed the branch database and written its last setting.
        if (c.needsServer)
            ShareWithServer(world.branchPath());
        // Must stay alive until the walk is over, since its destructor removes the variable. It
        // ends with the iteration, so the next case starts without it.
        const StoredPasswordScope password(
            c.wrongPassword.isEmpty() ? QString() : ScramblePassword(c.wrongPassword, random));
        const Walked walked = Walk(world);
        // Adds the full transcript to the message of any expectation that fails below.
        SCOPED_TRACE(walked.text.toStdString());

        EXPECT_EQ(walked.kind, c.kind);
        const QList<CheckLine> failed = walked.withState(CheckState::Failed);
        if (!c.failedAt) {
            EXPECT_TRUE(failed.isEmpty());
        } else {
            // An assertion and not an expectation, because first() must not be called on an empty
            // list. A failure here ends the test, leaving the later cases unrun.
            ASSERT_FALSE(failed.isEmpty());
            EXPECT_EQ(failed.first().link, *c.failedAt);
            EXPECT_TRUE(failed.first().text.contains(c.failedText))
                << failed.first().text.toStdString();
        }
        EXPECT_EQ(walked.skippedLinks(), c.skipped);
        for (const QString& said : c.alsoSays) {
            EXPECT_TRUE(walked.text.contains(said)) << said.toStdString();
        }
        // Every link has its title, and the walk its end.
        for (CheckLink link : {CheckLink::Program, CheckLink::Ini, CheckLink::Server}) {
            EXPECT_TRUE(walked.text.contains(CheckLinkTitle(link) + u'\n'));
        }
        EXPECT_TRUE(walked.text.endsWith(u"\nFIN\n"_s));
        // The wrong password was really used in the attempt to connect, so its absence from the
        // text means something here.
        if (!c.wrongPassword.isEmpty()) {
            EXPECT_FALSE(walked.text.contains(c.wrongPassword));
        }
    }
}

// Uses a sound world so that the walk goes through to the handshake, and then looks in the
// transcript for the values used along the way, in plain and in stored form.
TEST(ConnectionCheckTest, NoPasswordSecretOrTokenReachesTheText) {
    CheckWorld world;
    world.finish();
    const Walked walked = Walk(world);
    // Had the walk stopped early, the texts would be missing simply because their step was never
    // reached, and the checks below would prove nothing.
    ASSERT_EQ(walked.kind, FailureKind::None) << walked.text.toStdString();
    const QString settingValue = HandshakeSettingValue(kSecret);
    for (const QString& hidden :
         {kSecret, settingValue, kTrialPassword, StoredPasswordSetting(),
          BuildHandshakeToken(settingValue), HandshakeTokenPrefix(), HandshakeSettingName()}) {
        EXPECT_FALSE(walked.text.contains(hidden)) << hidden.toStdString();
    }
}

// Takes a picture of the settings rows, the count of exp_sync_id, the ini file's time and the
// program folder's files, and compares them after a complete walk.
TEST(ConnectionCheckTest, ItChangesNothingItReads) {
    CheckWorld world;
    world.finish();
    const QString ini = world.programFolder() + u"/TrelvoCliente.ini"_s;
    // Sorted by registro_id, so that the two readings can be compared row by row.
    const QStringList settingsBefore = ReadRows(
        world.branchPath(), u"select registro_id, nombre, valor from exp_registro order by 1"_s);
    const QStringList queueBefore =
        ReadRows(world.branchPath(), u"select count(*) from exp_sync_id"_s);
    const QDateTime iniTime = QFileInfo(ini).lastModified();
    ASSERT_EQ(Walk(world).kind, FailureKind::None);
    EXPECT_EQ(ReadRows(world.branchPath(),
                       u"select registro_id, nombre, valor from exp_registro order by 1"_s),
              settingsBefore);
    EXPECT_EQ(ReadRows(world.branchPath(), u"select count(*) from exp_sync_id"_s), queueBefore);
    EXPECT_EQ(QFileInfo(ini).lastModified(), iniTime);
    // The exact list also shows that the walk left no new file beside the ini file.
    EXPECT_EQ(QDir(world.programFolder()).entryList(QDir::Files),
              QStringList{u"TrelvoCliente.ini"_s});
}

TEST(ConnectionCheckTest, ACancelledWalkSkipsWhatItDidNotReach) {
    CheckWorld world;
    world.finish();
    QList<CheckLine> lines;
    // Declared before it is filled so that the callback can capture it by reference. By the time
    // run() reports a line, the pointer is set and cancel() can be called from inside the walk.
    std::unique_ptr<ConnectionCheck> check;
    check = std::make_unique<ConnectionCheck>(world.programFolder(), [&](const CheckLine& line) {
        lines << line;
        // Asked to stop as soon as the ini file was read.
        if (line.link == CheckLink::Ini)
            check->cancel();
    });
    // A cancelled walk on a sound world is reported as Unexpected, not as None, so it cannot be
    // taken for a success.
    EXPECT_EQ(check->run(), FailureKind::Unexpected);
    QList<CheckLink> skipped;
    for (const CheckLine& line : lines)
        if (line.state == CheckState::Skipped) {
            // Repeated links are kept here, unlike in skippedLinks(), so the comparison below also
            // requires exactly one skipped line for each link. Ini is not among them, as it had
            // already been reached.
            skipped << line.link;
            EXPECT_EQ(line.text, u"no se comprobó: se canceló"_s);
        }
    EXPECT_EQ(skipped,
              (QList<CheckLink>{CheckLink::Sources, CheckLink::Library, CheckLink::Database,
                                CheckLink::Settings, CheckLink::Server}));
}

} // namespace
