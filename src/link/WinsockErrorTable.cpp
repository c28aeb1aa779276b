/*
 * Looks up a Windows Sockets error number in a constant table and gives the text stored beside it.
 * The table is ordered by code, so a binary search finds the entry, and a code without one gives
 * null, which the caller has to handle. Nothing is allocated or changed by a lookup, so calls from
 * several threads do not disturb each other.
 */
#include "link/WinsockErrorTable.h"

#include <algorithm>
#include <iterator>

namespace {

// The text points at a string literal, so a pointer handed out stays valid until the program ends
// and must not be freed.
struct Entry {
    int code;
    const char* text;
};

// Sorted by code.
constexpr Entry kTexts[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permiso negado, verifique que no esté bloqueado en el Firewall y que el puerto no "
            "esté en uso por otro proceso"},
    {10014, "La dirección no es correcta"},
    {10022, "El argumento no es válido"},
    {10024, "Hay demasiados archivos abiertos"},
    {10035, "Operation would block"},
    {10036, "La operación está en progreso"},
    {10037, "La operación ya está en progreso"},
    {10038, "Socket operation on nonsocket"},
    {10039, "Se necesita una dirección a conectarse"},
    {10040, "El mensaje es muy largo"},
    {10041, "Protocol wrong type for Socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket not supported"},
    {10045, "Operation not supported on Socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported"},
    {10048, "El puerto ya está en uso"},
    {10049, "No se puede asignar la dirección especificada"},
    {10050, "La red está caida"},
    {10051, "No es posible conectarse a la red"},
    {10052, "Se perdió la conexión con la red"},
    {10053, "Se perdió la conexión de la red"},
    {10054, "Se perdió la conexión con Trelvo"},
    {10055, "No hay espacio en el buffer"},
    {10056, "Ya está conectado"},
    {10057, "No está conectado"},
    {10058, "Can't send after Socket shutdown"},
    {10059, "Too many references:can't splice"},
    {10060, "La conexión tardó demasiado tiempo, verifique que esté abierto el puerto en el "
            "firewall y en el servidor."},
    {10061, "No fue posible conectarse a Trelvo, verifique que el servidor esté activo, su "
            "conexión a internet y que los datos de conexión sean correctos"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name is too long"},
    {10064, "No es posible conectarse al destino"},
    {10065, "No hay ruta al destino"},
    {10066, "Directory is not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disk quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network subsystem is unusable"},
    {10092, "Winsock DLL cannot support this application"},
    {10093, "Winsock not initialized"},
    {10101, "Disconnect"},
    {11001, "No se encontró la dirección especificada, verifique el nombre"},
    {11002, "Non authoritative - host not found"},
    {11003, "Non recoverable error"},
    {11004, "La dirección del servidor no parece ser correcta, verifique la configuración"},
};

} // namespace

const char* WinsockErrorMessage(int code) {
    // Finds the first entry whose code is not below the wanted one. This holds only while the
    // table ascends, so a new code has to go in at its numeric place or lookups may miss it and
    // its neighbours.
    const auto* it = std::lower_bound(std::begin(kTexts), std::end(kTexts), code,
                                      [](const Entry& e, int c) { return e.code < c; });
    // The end test comes first because a code above the last entry, such as 11005, leaves nothing
    // to dereference. A gap is caught by the second test: 10012 stops at the entry for 10013 and
    // gives null.
    return it != std::end(kTexts) && it->code == code ? it->text : nullptr;
}
