#include "config/ConnectionSettings.h"

#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "seams/Error.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kConexionesKey = QStringLiteral("SOFTWARE\\Microsip\\Conexiones");

QString composePath(int protocol, const QString& server, const QString& directory,
                    const QString& company) {
    return ConnectionPrefix(protocol, server, directory) + company + QStringLiteral(".FDB");
}

// The XML element names a connection with at most one "_" dropped from each end, since a
// name may not start with some characters that a connection name may.
QString xmlConnectionName(QString name) {
    if (name.startsWith(u'_'))
        name.remove(0, 1);
    if (name.endsWith(u'_'))
        name.chop(1);
    return name;
}

// The path that ProgramData.xml gives for the connection; unchanged when it has none.
void resolveFromProgramData(const ConnectionSettings& settings, QString& sDB) {
    const QString folder = SpecialFolderPath(kCommonAppDataFolder);
    if (folder.isEmpty())
        return;
    const QString fileName = folder + QStringLiteral("/Microsip/ProgramData.xml");
    if (!QFileInfo::exists(fileName))
        return;
    QFile file(fileName);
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
    for (const char16_t* name :
         {u"ProgramData", u"LocalMachine", u"Software", u"Microsip", u"Conexiones"}) {
        node = node.firstChildElement(QString::fromUtf16(name));
        if (node.isNull())
            return;
    }
    for (QDomElement connection = node.firstChildElement(); !connection.isNull();
         connection = connection.nextSiblingElement()) {
        if (xmlConnectionName(connection.tagName()) != settings.fConexion)
            continue;
        // Firebird writes a port as host/port; the XML keeps the host:port that people type.
        const QString server = connection.firstChildElement(QStringLiteral("Nombre_del_servidor"))
                                   .text()
                                   .replace(u':', u'/');
        const QString directory =
            connection.firstChildElement(QStringLiteral("Directorio_de_datos")).text();
        const QDomElement protocolo = connection.firstChildElement(QStringLiteral("Protocolo"));
        const int protocol = !protocolo.isNull() && protocolo.text() == u"1" ? 1 : 0;
        sDB = composePath(protocol, server, directory, settings.fEmpresa);
    }
}

} // namespace

QString ConnectionPrefix(int protocol, const QString& server, const QString& directory) {
    if (protocol == 1)
        return QStringLiteral("\\\\") + server + u'\\' + directory;
    if (!server.isEmpty())
        return server + u':' + directory;
    return directory;
}

void ResolveDatabasePath(ConnectionSettings& settings) {
    QString sDB = settings.sDB;
    QStringList names;
    resolveFromProgramData(settings, sDB);

    const Registry registry = Registry::localMachine();
    if (const auto conexiones = registry.openKey(kConexionesKey)) {
        names = conexiones->subkeyNames();
        if (names.contains(settings.fConexion, Qt::CaseInsensitive)) {
            if (const auto key = registry.openKey(kConexionesKey + u'\\' + settings.fConexion)) {
                const int protocol = key->readInteger(QStringLiteral("Protocolo"));
                const QString server = key->readString(QStringLiteral("Nombre del servidor"));
                const QString directory = key->readString(QStringLiteral("Directorio de datos"));
                sDB = composePath(protocol, server, directory, settings.fEmpresa);
            }
        }
    }
    settings.lstConexiones = names;
    settings.sDB = sDB;
}
