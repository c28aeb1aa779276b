/*
 * Checks how ResolveDatabasePath turns a connection name and a company into the database path in
 * sDB, and how it fills lstConexiones. The fixture supplies the two sources, an XML document and a
 * registry export, and each test writes them, calls the function and reads the settings back.
 * Sources persist between the rounds of a loop, so they are overwritten or dropped before the next
 * call. The cases cover path composition, name matching, precedence of the registry, the exact XML
 * path and errors that must leave the settings untouched.
 */
#include "ConnectionSourcesFixture.h"

#include "config/ConnectionSettings.h"
#include "seams/Error.h"

namespace {

// The company is fixed, so a resolved path ends in "ACME.FDB". sDB is not set here, and a
// connection that matches nothing is expected to give an empty one.
ConnectionSettings settingsFor(const QString& conexion) {
    ConnectionSettings settings;
    settings.fConexion = conexion;
    settings.fEmpresa = QStringLiteral("ACME");
    return settings;
}

} // namespace

TEST_F(ConnectionSourcesTest, ComposesThePathFromEachSource) {
    enum class Source { Xml, Registry };
    struct Case {
        Source source;
        int protocol;
        const char* server;
        const char* directory;
        const char* expected;
    };
    // The path is prefix, directory, company and ".FDB" joined as they are: "D:\Datos" without its
    // closing separator gives "D:\DatosACME.FDB". Protocol 1 puts the server between backslashes,
    // while 2 and 3 put a colon after it; with an empty server there is no prefix, even for
    // protocol 2. A port differs by source: from XML "SRV1:3051" becomes "SRV1/3051", from the
    // registry it keeps its colon.
    const Case cases[] = {
        {Source::Registry, 1, "SRV1", "D:\\Datos\\", "\\\\SRV1\\D:\\Datos\\ACME.FDB"},
        {Source::Registry, 2, "SRV1", "D:\\Datos\\", "SRV1:D:\\Datos\\ACME.FDB"},
        {Source::Registry, 0, "", "D:\\Datos\\", "D:\\Datos\\ACME.FDB"},
        {Source::Xml, 2, "SRV1:3051", "D:\\Datos\\", "SRV1/3051:D:\\Datos\\ACME.FDB"},
        {Source::Registry, 2, "SRV1:3051", "D:\\Datos\\", "SRV1:3051:D:\\Datos\\ACME.FDB"},
        {Source::Registry, 0, "", "D:\\Datos", "D:\\DatosACME.FDB"},
        {Source::Xml, 0, "", "D:\\Datos", "D:\\DatosACME.FDB"},
        {Source::Xml, 1, "SRV1", "D:\\Datos\\", "\\\\SRV1\\D:\\Datos\\ACME.FDB"},
        {Source::Xml, 1, "SRV1:3051", "D:\\Datos\\", "\\\\SRV1/3051\\D:\\Datos\\ACME.FDB"},
        {Source::Registry, 2, "", "/tmp/x/", "/tmp/x/ACME.FDB"},
        {Source::Xml, 3, "localhost", "/srv/fb/", "localhost:/srv/fb/ACME.FDB"},
    };
    for (const Case& c : cases) {
        const QString server = QString::fromUtf8(c.server);
        const QString directory = QString::fromUtf8(c.directory);
        // Both sources use the name Matriz and the registry takes precedence, so a registry file
        // left from an earlier row would answer for the next XML row.
        clearSources();
        if (c.source == Source::Xml)
            writeXml(XmlConnection(QStringLiteral("Matriz"), server, directory,
                                   QString::number(c.protocol)));
        else
            writeReg(RegConnection(QStringLiteral("Matriz"), c.protocol, server, directory));

        ConnectionSettings settings = settingsFor(QStringLiteral("Matriz"));
        ResolveDatabasePath(settings);
        EXPECT_EQ(settings.sDB, QString::fromUtf8(c.expected))
            << (c.source == Source::Xml ? "xml " : "registry ") << c.protocol << " " << c.server
            << " " << c.directory;
    }
}

TEST_F(ConnectionSourcesTest, MatchesConnectionNamesAsEachSourceDoes) {
    struct Case {
        const char* what;
        QString xml; // connection elements; empty: no ProgramData.xml
        QString reg; // connection keys; empty: no registry file
        const char* conexion;
        const char* expected;
    };
    // No server and protocol 0, so the expected path is simply the directory plus "ACME.FDB" and
    // the directory tells which element was chosen. The registry helper below does the same.
    auto x = [](const char* element, const char* directory) {
        return XmlConnection(QString::fromUtf8(element), QString(), QString::fromUtf8(directory),
                             QStringLiteral("0"));
    };
    auto r = [](const char* name, const char* directory) {
        return RegConnection(QString::fromUtf8(name), 0, QString(), QString::fromUtf8(directory));
    };
    // In XML one underscore is taken from each end and the rest compared with case: "__Matriz"
    // becomes "_Matriz" and misses. The element "_" is reduced to an empty name, which equals the
    // empty connection name, so that row expects the XML path while the registry key Matriz does
    // not match. Where both sources match, the registry's directory is expected; where it has no
    // such key, the XML result stands.
    const std::vector<Case> cases = {
        {"underscores at both ends go", x("_Matriz_", "/x/"), {}, "Matriz", "/x/ACME.FDB"},
        {"leading underscore goes", x("_Matriz", "/x/"), {}, "Matriz", "/x/ACME.FDB"},
        {"only one underscore per end", x("__Matriz", "/x/"), {}, "Matriz", ""},
        {"inner underscore stays", x("Mi_conexion", "/x/"), {}, "Mi conexion", ""},
        {"inner underscore matches itself",
         x("Mi_conexion", "/x/"),
         {},
         "Mi_conexion",
         "/x/ACME.FDB"},
        {"xml match keeps case", x("matriz", "/x/"), {}, "Matriz", ""},
        {"last xml match wins",
         x("Matriz", "/a/") + x("Otra", "/o/") + x("_Matriz_", "/b/"),
         {},
         "Matriz",
         "/b/ACME.FDB"},
        {"registry match ignores case", {}, r("Matriz", "/r/"), "matriz", "/r/ACME.FDB"},
        {"registry wins over xml", x("Matriz", "/x/"), r("Matriz", "/r/"), "Matriz", "/r/ACME.FDB"},
        {"xml stays when registry lacks it", x("Matriz", "/x/"), r("Norte", "/r/"), "Matriz",
         "/x/ACME.FDB"},
        {"registry wins even when xml is case-blind", x("MATRIZ", "/x/"), r("MATRIZ", "/r/"),
         "Matriz", "/r/ACME.FDB"},
        {"no underscore stripping in the registry", {}, r("_Matriz_", "/r/"), "Matriz", ""},
        {"empty name matches nothing", x("_", "/x/"), r("Matriz", "/r/"), "", "/x/ACME.FDB"},
        {"neither source", {}, {}, "Matriz", ""},
    };
    for (const Case& c : cases) {
        clearSources();
        if (!c.xml.isEmpty())
            writeXml(c.xml);
        if (!c.reg.isEmpty())
            writeReg(c.reg);
        ConnectionSettings settings = settingsFor(QString::fromUtf8(c.conexion));
        ResolveDatabasePath(settings);
        EXPECT_EQ(settings.sDB, QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST_F(ConnectionSourcesTest, XmlElementsAreFoundByTheirExactPath) {
    struct Case {
        const char* what;
        const char* document;
        const char* expected;
    };
    // The %1 is filled with the protocol text, so that a case can pass forms such as " 1" that a
    // number could not express.
    const char* connection = "<Matriz><Nombre_del_servidor>SRV</Nombre_del_servidor>"
                             "<Directorio_de_datos>/d/</Directorio_de_datos>"
                             "<Protocolo>%1</Protocolo></Matriz>";
    // Head and tail must open and close the same elements, or the case would test malformed XML
    // instead of a wrong path. With the default protocol "0" the server still gives a "SRV:"
    // prefix: a server that is present decides that there is a prefix, and the protocol only its
    // form.
    auto doc = [&](const char* head, const char* tail, const char* protocol = "0") {
        return QString::fromUtf8(head) +
               QString::fromUtf8(connection).arg(QString::fromUtf8(protocol)) +
               QString::fromUtf8(tail);
    };
    const QString full = doc("<ProgramData><LocalMachine><Software><Microsip><Conexiones>",
                             "</Conexiones></Microsip></Software></LocalMachine></ProgramData>");
    // An empty expectation means the connection was not found: LocalMachine is missing,
    // "conexiones" is in lower case, or the root has another name. These documents are well
    // formed, so they resolve to nothing without raising an error.
    const std::vector<std::pair<const char*, QString>> documents = {
        {"SRV:/d/ACME.FDB", full},
        {"", doc("<ProgramData><Software><Microsip><Conexiones>",
                 "</Conexiones></Microsip></Software></ProgramData>")},
        {"", doc("<ProgramData><LocalMachine><Software><Microsip><conexiones>",
                 "</conexiones></Microsip></Software></LocalMachine></ProgramData>")},
        {"", doc("<Datos><LocalMachine><Software><Microsip><Conexiones>",
                 "</Conexiones></Microsip></Software></LocalMachine></Datos>")},
        // Any other child before the path does not hide it.
        {"SRV:/d/ACME.FDB",
         doc("<ProgramData><Otro/><LocalMachine><Software><Microsip><Conexiones>",
             "</Conexiones></Microsip></Software></LocalMachine></ProgramData>")},
        // Protocol 1 only when the text is exactly "1".
        {"\\\\SRV\\/d/ACME.FDB",
         doc("<ProgramData><LocalMachine><Software><Microsip><Conexiones>",
             "</Conexiones></Microsip></Software></LocalMachine></ProgramData>", "1")},
        {"SRV:/d/ACME.FDB",
         doc("<ProgramData><LocalMachine><Software><Microsip><Conexiones>",
             "</Conexiones></Microsip></Software></LocalMachine></ProgramData>", " 1")},
        {"SRV:/d/ACME.FDB",
         doc("<ProgramData><LocalMachine><Software><Microsip><Conexiones>",
             "</Conexiones></Microsip></Software></LocalMachine></ProgramData>", "01")},
        // Missing children read as empty: no server is a local path, no protocol is not 1.
        {"ACME.FDB", QStringLiteral("<ProgramData><LocalMachine><Software><Microsip><Conexiones>"
                                    "<Matriz/></Conexiones></Microsip></Software></LocalMachine>"
                                    "</ProgramData>")},
    };
    for (const auto& [expected, document] : documents) {
        writeXmlDocument(document);
        // New settings for each document, so a path resolved in the previous round cannot stand in
        // for this one's result.
        ConnectionSettings settings = settingsFor(QStringLiteral("Matriz"));
        ResolveDatabasePath(settings);
        EXPECT_EQ(settings.sDB, QString::fromUtf8(expected)) << document.toStdString();
    }
}

TEST_F(ConnectionSourcesTest, ListsTheRegistryConnections) {
    writeXml(XmlConnection(QStringLiteral("SoloXml"), QString(), QStringLiteral("/x/"),
                           QStringLiteral("0")));
    // Norte is written first but Matriz is expected first, so the list does not follow the order
    // of the export. SoloXml must not appear, since XML connections are not listed.
    writeReg(RegConnection(QStringLiteral("Norte"), 0, QString(), QStringLiteral("/n/")) +
             RegConnection(QStringLiteral("Matriz"), 0, QString(), QStringLiteral("/m/")));
    // The name matches neither source, which shows that the list is filled even when no path is
    // resolved. The old entry "de antes" must be replaced, not added to.
    ConnectionSettings settings = settingsFor(QStringLiteral("Ninguna"));
    settings.lstConexiones = {QStringLiteral("de antes")};
    ResolveDatabasePath(settings);
    EXPECT_EQ(settings.lstConexiones,
              QStringList({QStringLiteral("Matriz"), QStringLiteral("Norte")}));
    EXPECT_EQ(settings.sDB, QString());

    // Without the registry key the list is empty again.
    dropRegistry();
    // The same settings object is used again on purpose: it still holds the two names from the
    // first call, and the second call has to remove them.
    ResolveDatabasePath(settings);
    EXPECT_TRUE(settings.lstConexiones.isEmpty());
}

TEST_F(ConnectionSourcesTest, BadSourcesRaiseAClearErrorAndChangeNothing) {
    struct Case {
        const char* what;
        QByteArray xml;
        QString reg;
        QString names;        // the file or key the message must name
        const char* mentions; // and what else it must say
    };
    // A usable definition of Matriz, so the registry cases below fail although the XML alone would
    // resolve to "/x/ACME.FDB". A faulty registry entry must not fall back to the XML.
    const QByteArray goodXml = "<ProgramData><LocalMachine><Software><Microsip><Conexiones><Matriz>"
                               "<Directorio_de_datos>/x/</Directorio_de_datos></Matriz>"
                               "</Conexiones></Microsip></Software></LocalMachine></ProgramData>";
    const QString textProtocol =
        QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones\\Matriz]\r\n"
                       "\"Protocolo\"=\"2\"\r\n\"Directorio de datos\"=\"/r/\"\r\n");
    // The key is in capitals while the connection asked for is "Matriz". It still matches, and the
    // message is expected to name the key as the registry spells it.
    const QString noProtocol =
        QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones\\MATRIZ]\r\n"
                       "\"Directorio de datos\"=\"/r/\"\r\n");
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones\\");
    const std::vector<Case> cases = {
        {"unclosed xml", "<ProgramData><LocalMachine>\n<Software>", {}, xmlPath(), "línea 2"},
        {"not xml", "Matriz=/x/", {}, xmlPath(), "línea 1"},
        {"text protocol", goodXml, textProtocol, key + QStringLiteral("Matriz"), "\"Protocolo\""},
        {"no protocol", goodXml, noProtocol, key + QStringLiteral("MATRIZ"), "\"Protocolo\""},
        {"broken registry file", goodXml, QStringLiteral("\"Protocolo\"=dword:1\r\n[x"), regPath(),
         "línea 6"},
    };
    for (const Case& c : cases) {
        // Cases without registry text must run with no registry file at all. The XML needs no
        // removal, as the next line overwrites it.
        dropRegistry();
        write(xmlPath(), c.xml);
        if (!c.reg.isEmpty())
            writeReg(c.reg);
        ConnectionSettings settings = settingsFor(QStringLiteral("Matriz"));
        // Marker values that no source contains. In the registry cases the XML is already good for
        // a path, so a result stored before the registry was checked would show up as a change
        // here.
        settings.sDB = QStringLiteral("previa");
        settings.lstConexiones = {QStringLiteral("previa")};
        try {
            ResolveDatabasePath(settings);
            // A non-fatal failure, so the checks after the catch and the remaining cases still
            // run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ZelmaError& error) {
            EXPECT_TRUE(error.message().contains(c.names)) << c.what << ": " << error.what();
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.mentions)))
                << c.what << ": " << error.what();
        }
        EXPECT_EQ(settings.sDB, u"previa") << c.what;
        EXPECT_EQ(settings.lstConexiones, QStringList{QStringLiteral("previa")}) << c.what;
    }
}
