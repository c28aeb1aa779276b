/*
 * Works out the database path for a connection and company name from two sources, the Microsip
 * ProgramData.xml file and the registry. Each lookup returns a finding that also records how far
 * it got, and its sDB stays unset unless the connection was matched. ResolveDatabasePath runs both
 * lookups, lets WinningSource choose between them and writes the result into the caller's
 * settings.
 */
#include "config/ConnectionSettings.h"

#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "seams/Error.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kConexionesKey = QStringLiteral("SOFTWARE\\Microsip\\Conexiones");

// Nothing is inserted between directory and company, so the directory must bring its own trailing
// separator: protocol 0, "srv", "C:\Datos\" and "Uno" give "srv:C:\Datos\Uno.FDB".
QString composePath(int protocol, const QString& server, const QString& directory,
                    const QString& company) {
    return ConnectionPrefix(protocol, server, directory) + company + QStringLiteral(".FDB");
}

// The XML element names a connection with at most one "_" dropped from each end, since a
// name may not start with some characters that a connection name may.
QString xmlConnectionName(QString name) {
    // One character per end at most, so "__Norte_" becomes "_Norte".
    if (name.startsWith(u'_'))
        name.remove(0, 1);
    if (name.endsWith(u'_'))
        name.chop(1);
    return name;
}

} // namespace

QString ConnectionPrefix(int protocol, const QString& server, const QString& directory) {
    // Protocol 1 builds a \\server\directory path whether or not a server is given; with other
    // values an empty server means a plain local directory.
    if (protocol == 1)
        return QStringLiteral("\\\\") + server + u'\\' + directory;
    if (!server.isEmpty())
        return server + u':' + directory;
    return directory;
}

ProgramDataFinding FindInProgramData(const QString& conexion, const QString& empresa) {
    ProgramDataFinding finding;
    const QString folder = SpecialFolderPath(kCommonAppDataFolder);
    if (folder.isEmpty())
        return finding;
    const QString fileName = folder + QStringLiteral("/Microsip/ProgramData.xml");
    finding.fileName = fileName;
    finding.exists = QFileInfo::exists(fileName);
    if (!finding.exists)
        return finding;
    QFile file(fileName);
    // A missing file counts as no answer, but one that cannot be opened or parsed raises
    // ZelmaError. ResolveDatabasePath calls this lookup first, so the error also ends it before
    // the registry is read.
    if (!file.open(QIODevice::ReadOnly))
        throw ZelmaError(
            QStringLiteral("No se pudo leer \"%1\": %2").arg(fileName, file.errorString()));
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(file.readAll(), false, &error, &line, &column))
        throw ZelmaError(QStringLiteral("El archivo \"%1\" no es un XML válido (línea %2, "
                                        "columna %3): %4")
                             .arg(fileName)
                             .arg(line)
                             .arg(column)
                             .arg(error));

    QDomNode node = document;
    // Descends one level per name; a missing level returns with exists set but no names and no
    // path.
    for (const char16_t* name :
         {u"ProgramData", u"LocalMachine", u"Software", u"Microsip", u"Conexiones"}) {
        node = node.firstChildElement(QString::fromUtf16(name));
        if (node.isNull())
            return finding;
    }
    for (QDomElement connection = node.firstChildElement(); !connection.isNull();
         connection = connection.nextSiblingElement()) {
        const QString name = xmlConnectionName(connection.tagName());
        finding.names << name;
        // Every name is collected before this test, so the list is complete even without a match.
        // The comparison is case-sensitive, unlike the registry lookup's.
        if (name != conexion)
            continue;
        // Firebird writes a port as host/port; the XML keeps the host:port that people type.
        const QString server = connection.firstChildElement(QStringLiteral("Nombre_del_servidor"))
                                   .text()
                                   .replace(u':', u'/');
        const QString directory =
            connection.firstChildElement(QStringLiteral("Directorio_de_datos")).text();
        const QDomElement protocolo = connection.firstChildElement(QStringLiteral("Protocolo"));
        // Only the exact text "1" selects protocol 1; a missing element or other text gives 0.
        const int protocol = !protocolo.isNull() && protocolo.text() == u"1" ? 1 : 0;
        // When several elements match, the last one decides.
        finding.sDB = composePath(protocol, server, directory, empresa);
    }
    return finding;
}

RegistryFinding FindInRegistry(const QString& conexion, const QString& empresa) {
    RegistryFinding finding;
    finding.keyPath = kConexionesKey;
    const Registry registry = Registry::localMachine();
    const auto conexiones = registry.openKey(kConexionesKey);
    if (!conexiones)
        return finding;
    finding.keyExists = true;
    finding.names = conexiones->subkeyNames();
    // Registry key names ignore case, so the test does too, in step with the openKey call below.
    if (!finding.names.contains(conexion, Qt::CaseInsensitive))
        return finding;
    if (const auto key = registry.openKey(kConexionesKey + u'\\' + conexion)) {
        const int protocol = key->readInteger(QStringLiteral("Protocolo"));
        const QString server = key->readString(QStringLiteral("Nombre del servidor"));
        const QString directory = key->readString(QStringLiteral("Directorio de datos"));
        finding.sDB = composePath(protocol, server, directory, empresa);
    }
    return finding;
}

PathSource WinningSource(const ProgramDataFinding& xml, const RegistryFinding& registry) {
    // The registry wins even when the XML also gave a path.
    if (registry.sDB)
        return PathSource::Registry;
    return xml.sDB ? PathSource::ProgramData : PathSource::None;
}

void ResolveDatabasePath(ConnectionSettings& settings) {
    const ProgramDataFinding xml = FindInProgramData(settings.fConexion, settings.fEmpresa);
    const RegistryFinding registry = FindInRegistry(settings.fConexion, settings.fEmpresa);
    // Both lookups have finished by now, so an exception from either leaves the settings
    // untouched. The list holds the registry's names even when the path comes from the XML.
    settings.lstConexiones = registry.names;
    // When neither source gives a path, it stays as it was.
    switch (WinningSource(xml, registry)) {
    case PathSource::Registry:
        settings.sDB = *registry.sDB;
        break;
    case PathSource::ProgramData:
        settings.sDB = *xml.sDB;
        break;
    case PathSource::None:
        break;
    }
}
