/*
 * Runs SetupConnections from end to end: from the ini file through the connection sources to a
 * real company database, then on to the server settings stored in it. The results are read from
 * the settings object, the database, the two status panels and the scripted user interface that
 * records message boxes. The tests separate two kinds of failure: a database that cannot be opened
 * is reported in a box, while a faulty connection source leaves as an exception before anything is
 * opened. The last test covers the choice between the ini beside the program and the one in the
 * recorded client folder.
 */
#include "ConnectionSourcesFixture.h"

#include "config/ClientIniPath.h"
#include "config/ConnectionSetup.h"
#include "config/StatusBarModel.h"
#include "db/CompanyDatabase.h"
#include "fixture/CompanyFixture.h"
#include "seams/Error.h"
#include "support/ScriptedUserInterface.h"

using namespace Qt::StringLiterals;

namespace {

// A null value and an empty one are different cases: null is never stored, while "" is stored as
// an empty setting.
struct ServerSetting {
    const char* name;
    const char* value; // nullptr: not in the settings tree
};

} // namespace

// A program folder with its ini file, the connection sources pointing at a data folder, and
// a real company database made there.
class SetupConnectionsTest : public ConnectionSourcesTest {
protected:
    // The base runs first because it checks the temporary folder and points the platform settings
    // at it. dataFolder ends in a slash since the path is joined without adding a separator;
    // programFolder has none, and the ini name is appended with its own.
    void SetUp() override {
        ConnectionSourcesTest::SetUp();
        programFolder = dir.filePath(u"Programa"_s);
        dataFolder = dir.filePath(u"Datos"_s) + u'/';
        ASSERT_TRUE(QDir().mkpath(programFolder));
        ASSERT_TRUE(QDir().mkpath(dataFolder));
    }

    void writeIni(const QByteArray& text) { write(programFolder + u"/TrelvoCliente.ini"_s, text); }
    // Returns the path that SetupConnections is expected to compose: dataFolder, company and
    // ".FDB". The fixture is closed before returning, so the code under test opens the finished
    // file with a connection of its own.
    QString makeCompany(const QString& company, const std::vector<ServerSetting>& server) {
        const QString path = dataFolder + company + u".FDB"_s;
        CompanyFixture fixture(path);
        for (const ServerSetting& s : server)
            if (s.value)
                fixture.writeSetting({u"Trelvo"_s, u"Config_Cliente"_s, QString::fromUtf8(s.name)},
                                     QString::fromUtf8(s.value));
        fixture.close();
        return path;
    }

    QString programFolder;
    QString dataFolder;
    // For the tests that make a single call. Those that loop over cases create their own objects
    // in each round, so that an open connection or a panel text cannot carry over.
    ConnectionSettings settings;
    CompanyDatabase db;
    StatusBarModel status;
    ScriptedUserInterface ui;
};

TEST_F(SetupConnectionsTest, ShowsTheDatabaseAndTheServer) {
    struct Case {
        const char* what;
        const char* servidor;
        const char* puerto;
        const char* panel1;
    };
    // The port falls back to 4445 both when it is missing and when it is stored empty. The server
    // has no such default, so without settings the panel reads "Servidor :4445".
    const Case cases[] = {
        {"both set", "replicas.example", "5000", "Servidor replicas.example:5000"},
        {"no settings", nullptr, nullptr, "Servidor :4445"},
        {"empty port", "replicas.example", "", "Servidor replicas.example:4445"},
        {"port only", nullptr, "4446", "Servidor :4446"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a new database, EMPRESA1, EMPRESA2 and so on, so a port stored by one
        // case cannot be found by the next.
        const QString company = u"EMPRESA%1"_s.arg(++n);
        const QString path = makeCompany(company, {{"servidor", c.servidor}, {"puerto", c.puerto}});
        // The ini names the connection in another case than the registry key; the matching
        // ignores case there.
        writeIni("[Trelvo_Cliente]\r\nconexion = matriz\r\ndb_empresa=" + company.toUtf8() +
                 "\r\n");
        writeReg(RegConnection(u"Matriz"_s, 0, QString(), dataFolder));

        ConnectionSettings fresh;
        CompanyDatabase database;
        StatusBarModel panels;
        ScriptedUserInterface boxes;
        SetupConnections(fresh, programFolder, database, panels, boxes);

        EXPECT_TRUE(boxes.boxes.isEmpty())
            << c.what << ": " << boxes.boxes.value(0).text.toStdString();
        EXPECT_TRUE(database.fbDatabase.connected()) << c.what;
        EXPECT_EQ(fresh.sDB, path) << c.what;
        EXPECT_EQ(database.fbDatabase.databaseName(), path) << c.what;
        EXPECT_EQ(panels.text(kConnectionPanel), u"Conectado a "_s + path) << c.what;
        EXPECT_EQ(panels.text(kServerPanel), QString::fromUtf8(c.panel1)) << c.what;
        EXPECT_EQ(fresh.fServidor, QString::fromUtf8(c.servidor ? c.servidor : "")) << c.what;
        EXPECT_EQ(fresh.fConexion, u"matriz") << c.what;
        EXPECT_EQ(fresh.fEmpresa, company) << c.what;
        // The list keeps the spelling of the registry key, whereas fConexion above keeps the
        // "matriz" of the ini.
        EXPECT_EQ(fresh.lstConexiones, QStringList{u"Matriz"_s}) << c.what;
    }
}

TEST_F(SetupConnectionsTest, UsesTheXmlSourceWhenTheRegistryLacksTheConnection) {
    const QString path = makeCompany(u"ACME"_s, {{"servidor", "srv"}});
    writeIni("[trelvo_cliente]\nconexion=Sucursal_Norte\ndb_empresa=ACME\n");
    writeXml(XmlConnection(u"_Sucursal_Norte_"_s, QString(), dataFolder, u"0"_s));
    // The registry has a connection, but not the one asked for, and its folder does not belong to
    // the test. Connecting to the expected path shows that the name decided, not the mere presence
    // of a registry entry.
    writeReg(RegConnection(u"Otra"_s, 0, QString(), u"/no/existe/"_s));

    SetupConnections(settings, programFolder, db, status, ui);
    EXPECT_TRUE(ui.boxes.isEmpty());
    EXPECT_EQ(status.text(kConnectionPanel), u"Conectado a "_s + path);
    EXPECT_EQ(status.text(kServerPanel), u"Servidor srv:4445");
}

TEST_F(SetupConnectionsTest, AFailedConnectionLeavesTheStatusAndServerEmpty) {
    // The company does hold a server and a port, so the empty values checked below are not due to
    // missing settings.
    makeCompany(u"ACME"_s, {{"servidor", "srv"}, {"puerto", "5000"}});
    struct Case {
        const char* what;
        QByteArray ini; // empty: no ini file
        const char* expectedDb;
    };
    // The first case resolves to a path with no file behind it. In the other two sDB stays empty,
    // yet the connection is still attempted and its failure reported with an empty path.
    const std::vector<Case> cases = {
        {"company file missing", "[trelvo_cliente]\nconexion=Matriz\ndb_empresa=OTRA\n",
         "OTRA.FDB"},
        {"no ini file", {}, ""},
        {"connection not listed", "[trelvo_cliente]\nconexion=Norte\ndb_empresa=ACME\n", ""},
    };
    writeReg(RegConnection(u"Matriz"_s, 0, QString(), dataFolder));
    for (const Case& c : cases) {
        // An ini left by the previous case would otherwise be read in the case that needs none.
        QFile::remove(programFolder + u"/TrelvoCliente.ini"_s);
        if (!c.ini.isEmpty())
            writeIni(c.ini);
        ConnectionSettings fresh;
        CompanyDatabase database;
        StatusBarModel panels;
        ScriptedUserInterface boxes;
        SetupConnections(fresh, programFolder, database, panels, boxes);

        const QString expectedDb =
            *c.expectedDb ? dataFolder + QString::fromUtf8(c.expectedDb) : QString();
        EXPECT_EQ(fresh.sDB, expectedDb) << c.what;
        EXPECT_FALSE(database.fbDatabase.connected()) << c.what;
        // Fatal, unlike the checks around it, because the next lines index the first box.
        ASSERT_EQ(boxes.boxes.size(), 1) << c.what;
        EXPECT_EQ(boxes.boxes[0].caption, u"Error al conectar") << c.what;
        // The database layer names the path it was given: empty when nothing resolved it.
        EXPECT_EQ(boxes.boxes[0].text,
                  u"(335544344) No fue posible encontrar la base de datos: \r\r"_s + expectedDb)
            << c.what;
        EXPECT_EQ(panels.text(kConnectionPanel), u"Conexión") << c.what;
        EXPECT_EQ(panels.text(kServerPanel), QString()) << c.what;
        EXPECT_EQ(fresh.fServidor, QString()) << c.what;
        EXPECT_EQ(fresh.fPuerto, QString()) << c.what;
    }
}

TEST_F(SetupConnectionsTest, SourceErrorsReachTheCallerBeforeAnyConnection) {
    makeCompany(u"ACME"_s, {{"servidor", "srv"}});
    writeIni("[trelvo_cliente]\nconexion=Matriz\ndb_empresa=ACME\n");
    // Protocolo is written as text instead of a dword, which makes ResolveDatabasePath raise an
    // error. The database and ini are valid, so the registry value is the only reason to stop.
    writeReg(u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones\\Matriz]\r\n"
             u"\"Protocolo\"=\"0\"\r\n\"Directorio de datos\"=\""_s +
             QString(dataFolder).replace(u'/', u"/"_s) + u"\"\r\n"_s);

    EXPECT_THROW(SetupConnections(settings, programFolder, db, status, ui), ZelmaError);
    EXPECT_FALSE(db.fbDatabase.connected());
    EXPECT_TRUE(ui.boxes.isEmpty());
    // The panels still show what they do without a connection: "Conexión" and an empty server
    // text.
    EXPECT_EQ(status.text(kConnectionPanel), u"Conexión");
    EXPECT_EQ(status.text(kServerPanel), QString());
    EXPECT_EQ(settings.sDB, QString());
    EXPECT_EQ(settings.fServidor, QString());
}

// The installer keeps the program in a folder of its own and records the replication client's
// folder; the ini beside the program still comes first.
TEST_F(SetupConnectionsTest, ReadsTheIniOfTheRecordedClientFolderWhenNoneIsBesideTheProgram) {
    // The two companies differ in their server, so the server panel tells which ini was read:
    // "srv" for the client folder's, "otro" for the one beside the program.
    makeCompany(u"ACME"_s, {{"servidor", "srv"}});
    makeCompany(u"OTRA"_s, {{"servidor", "otro"}});
    const QString clientFolder = dir.filePath(u"Trelvo Cliente"_s);
    const QString clientIni = clientFolder + u"/TrelvoCliente.ini"_s;
    write(clientIni, ClientIniText(u"Matriz"_s, u"ACME"_s));
    // Registry exports escape a backslash by doubling it, so the folder has to be doubled too. The
    // blank line at the end separates this key from the connection keys appended after it.
    auto recorded = [](const QString& folder) {
        return u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelma]\r\n\"CarpetaTrelvo\"=\""_s +
               QString(folder).replace(u'\\', u"\\\\"_s) + u"\"\r\n\r\n"_s;
    };
    const QString matriz = RegConnection(u"Matriz"_s, 0, QString(), dataFolder);
    struct Case {
        const char* what;
        QString registry;
        bool iniBeside;
        QString expectedIni;
        const char* expectedServer; // nullptr: no connection
    };
    const QString beside = programFolder + u"/TrelvoCliente.ini"_s;
    // With nothing recorded, or an empty record, the expected path is still the one beside the
    // program although no file exists there. The lookup then finds no connection name, and the
    // null server stands for a failed connection.
    const std::vector<Case> cases = {
        {"recorded, with its closing separator", recorded(clientFolder + u'/') + matriz, false,
         clientIni, "Servidor srv:4445"},
        {"recorded, without it", recorded(clientFolder) + matriz, false, clientIni,
         "Servidor srv:4445"},
        {"the ini beside the program wins", recorded(clientFolder) + matriz, true, beside,
         "Servidor otro:4445"},
        {"nothing recorded", matriz, false, beside, nullptr},
        {"an empty record", recorded(QString()) + matriz, false, beside, nullptr},
    };
    for (const Case& c : cases) {
        // Only the case with iniBeside may find a file here. Since that ini takes precedence, one
        // left over would hide the recorded folder from later cases.
        QFile::remove(beside);
        if (c.iniBeside)
            writeIni(ClientIniText(u"Matriz"_s, u"OTRA"_s));
        writeReg(c.registry);
        // The choice of path is checked by itself first, so a wrong folder can be told apart from
        // a failure later in the connection.
        EXPECT_EQ(ClientIniPath(programFolder), c.expectedIni) << c.what;

        ConnectionSettings fresh;
        CompanyDatabase database;
        StatusBarModel panels;
        ScriptedUserInterface boxes;
        SetupConnections(fresh, programFolder, database, panels, boxes);
        // The null pointer serves as the flag for "not connected", and the panel must then be
        // empty.
        EXPECT_EQ(database.fbDatabase.connected(), c.expectedServer != nullptr) << c.what;
        EXPECT_EQ(panels.text(kServerPanel),
                  c.expectedServer ? QString::fromUtf8(c.expectedServer) : QString())
            << c.what;
    }
    // The client's folder is only read.
    EXPECT_EQ(QDir(clientFolder).entryList(QDir::Files), QStringList{u"TrelvoCliente.ini"_s});
}
