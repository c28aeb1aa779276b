#include "link/WinsockErrorText.h"

#include <QHash>

namespace {

const QHash<int, QString>& knownTexts() {
    static const QHash<int, QString> texts = {
        {10004, QStringLiteral("Interrupted system call")},
        {10009, QStringLiteral("Bad file number")},
        {10013, QStringLiteral("Permiso negado, verifique que no esté bloqueado en el Firewall y "
                               "que el puerto no esté en uso por otro proceso")},
        {10014, QStringLiteral("La dirección no es correcta")},
        {10022, QStringLiteral("El argumento no es válido")},
        {10024, QStringLiteral("Hay demasiados archivos abiertos")},
        {10035, QStringLiteral("Operation would block")},
        {10036, QStringLiteral("La operación está en progreso")},
        {10037, QStringLiteral("La operación ya está en progreso")},
        {10038, QStringLiteral("Socket operation on nonsocket")},
        {10039, QStringLiteral("Se necesita una dirección a conectarse")},
        {10040, QStringLiteral("El mensaje es muy largo")},
        {10041, QStringLiteral("Protocol wrong type for Socket")},
        {10042, QStringLiteral("Protocol not available")},
        {10043, QStringLiteral("Protocol not supported")},
        {10044, QStringLiteral("Socket not supported")},
        {10045, QStringLiteral("Operation not supported on Socket")},
        {10046, QStringLiteral("Protocol family not supported")},
        {10047, QStringLiteral("Address family not supported")},
        {10048, QStringLiteral("El puerto ya está en uso")},
        {10049, QStringLiteral("No se puede asignar la dirección especificada")},
        {10050, QStringLiteral("La red está caida")},
        {10051, QStringLiteral("No es posible conectarse a la red")},
        {10052, QStringLiteral("Se perdió la conexión con la red")},
        {10053, QStringLiteral("Se perdió la conexión de la red")},
        {10054, QStringLiteral("Se perdió la conexión con Trelvo")},
        {10055, QStringLiteral("No hay espacio en el buffer")},
        {10056, QStringLiteral("Ya está conectado")},
        {10057, QStringLiteral("No está conectado")},
        {10058, QStringLiteral("Can't send after Socket shutdown")},
        {10059, QStringLiteral("Too many references:can't splice")},
        {10060, QStringLiteral("La conexión tardó demasiado tiempo, verifique que esté abierto el "
                               "puerto en el firewall y en el servidor.")},
        {10061, QStringLiteral(
                    "No fue posible conectarse a Trelvo, verifique que el servidor esté activo, su "
                    "conexión a internet y que los datos de conexión sean correctos")},
        {10062, QStringLiteral("Too many levels of symbolic links")},
        {10063, QStringLiteral("File name is too long")},
        {10064, QStringLiteral("No es posible conectarse al destino")},
        {10065, QStringLiteral("No hay ruta al destino")},
        {10066, QStringLiteral("Directory is not empty")},
        {10067, QStringLiteral("Too many processes")},
        {10068, QStringLiteral("Too many users")},
        {10069, QStringLiteral("Disk quota exceeded")},
        {10070, QStringLiteral("Stale NFS file handle")},
        {10071, QStringLiteral("Too many levels of remote in path")},
        {10091, QStringLiteral("Network subsystem is unusable")},
        {10092, QStringLiteral("Winsock DLL cannot support this application")},
        {10093, QStringLiteral("Winsock not initialized")},
        {10101, QStringLiteral("Disconnect")},
        {11001, QStringLiteral("No se encontró la dirección especificada, verifique el nombre")},
        {11002, QStringLiteral("Non authoritative - host not found")},
        {11003, QStringLiteral("Non recoverable error")},
        {11004,
         QStringLiteral(
             "La dirección del servidor no parece ser correcta, verifique la configuración")},
    };
    return texts;
}

} // namespace

QString WinsockErrorText(int code) {
    if (code == 0)
        return {};
    if (const auto it = knownTexts().constFind(code); it != knownTexts().constEnd())
        return *it;
    return QStringLiteral("Winsock error (") + QString::number(code) + u')';
}
