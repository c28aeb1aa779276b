/*
 * Walks the links from this program to its replication server in a fixed order and tells each
 * finding as a line. The steps of a Walk feed one another: the ini names the connection, the
 * sources give the database path, and the database holds the server's address. A step that returns
 * false ends the walk, and the links after it are told as skipped. The first failure decides the
 * result. Cancelling is tested between steps, and hooks also interrupt the settings and server
 * steps while they run.
 */
#include "diag/ConnectionCheck.h"

#include "config/ClientIniPath.h"
#include "config/ConnectionSettings.h"
#include "config/ConnectionSetup.h"
#include "db/CompanyDatabase.h"
#include "db/FirebirdClient.h"
#include "db/FirebirdError.h"
#include "link/HandshakeTexts.h"
#include "link/ServerConversation.h"
#include "link/WinsockErrorText.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <array>

using namespace Qt::StringLiterals;

namespace {

// In the order of the walk: run() uses one index for both this list and its array of steps, so a
// step and its link must share a position. Server comes last, outside that array.
constexpr std::array kLinks{CheckLink::Program, CheckLink::Ini,      CheckLink::Sources,
                            CheckLink::Library, CheckLink::Database, CheckLink::Settings,
                            CheckLink::Server};

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

// "(lista: A, B)", or that it lists none.
QString listed(const QStringList& names) {
    return names.isEmpty() ? u"(no lista ninguna)"_s : u"(lista: "_s + names.join(u", "_s) + u')';
}

QString elapsed(const QElapsedTimer& timer) {
    return u"%1 ms"_s.arg(timer.elapsed());
}

QString messageOf(const std::exception& error) {
    // ZelmaError holds its text as a QString; other exceptions offer only what(), which is read in
    // the local 8-bit encoding.
    if (const auto* own = dynamic_cast<const ZelmaError*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

// Keeps what the reused steps would have shown in a box: the walk tells it in its own lines.
class KeptBoxes : public UserInterface {
public:
    int messageBox(const QString& text, const QString&, unsigned) override {
        // Only the latest text is kept, and the answer is immediate, so no step waits for a user.
        // The handshake quotes this text when the server refuses.
        last = text;
        return ButtonId::Ok;
    }
    void setWaitCursor(bool) override {}
    QString last;
};

} // namespace

QString CheckLinkTitle(CheckLink link) {
    switch (link) {
    case CheckLink::Program:
        return u"Programa"_s;
    case CheckLink::Ini:
        return u"Archivo ini del cliente de replicación"_s;
    case CheckLink::Sources:
        return u"Fuentes de la conexión de Microsip"_s;
    case CheckLink::Library:
        return u"Biblioteca cliente de Firebird"_s;
    case CheckLink::Database:
        return u"Base de datos de la empresa"_s;
    case CheckLink::Settings:
        return u"Ajustes de la base de datos"_s;
    case CheckLink::Server:
        return u"Servidor de replicación"_s;
    }
    return {};
}

QString CheckLineText(const CheckLine& line) {
    // Indexed by the number of the state, so the order of the marks must follow the enumerators of
    // CheckState.
    static const QString kMarks[] = {u"        "_s, u"[bien]  "_s, u"[FALLA] "_s, u"[omitido] "_s};
    const QString& mark = kMarks[int(line.state)];
    // A text of several lines keeps them under its first.
    QString text = line.text;
    // The pair is replaced before the lone carriage return; the other way round, one line break
    // would turn into two.
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    // Later lines are indented by the two leading blanks plus the mark's width: "[FALLA] " has 8
    // characters, so they start after 10 blanks.
    text.replace(u'\n', u'\n' + QString(mark.size() + 2, u' '));
    return u"  "_s + mark + text;
}

QString CheckEndText() {
    return u"FIN"_s;
}

QString CheckTranscript::add(const CheckLine& line) {
    QString added;
    // A title is written only when the link changes, so the lines of one link must arrive together
    // to share a heading. The return value is just the new piece, while mText gathers the whole.
    if (mLink != line.link) {
        mLink = line.link;
        added += CheckLinkTitle(line.link) + u'\n';
    }
    added += CheckLineText(line) + u'\n';
    mText += added;
    return added;
}

QString CheckTranscript::end() {
    const QString added = CheckEndText() + u'\n';
    mText += added;
    return added;
}

// One walk: its own settings, connection and conversation, and what it found so far.
struct ConnectionCheck::Walk {
    ConnectionCheck& check;
    // Must stay declared before link, which is initialised with it: members are built in the order
    // of declaration.
    KeptBoxes boxes;
    ConnectionSettings settings;
    CompanyDatabase db;
    ServerConversation link{boxes};
    FailureKind failure = FailureKind::None;
    CheckLink failedAt = CheckLink::Program;
    // Set by readSettings() and read by handshake(), which does not try without a secret.
    bool secretSet = false;

    explicit Walk(ConnectionCheck& owner) : check(owner) {
        link.readTimeoutMs = owner.mReadTimeoutMs;
        // The reader captures this and looks into db when it is called, so the Walk must stay at
        // one address and db must be attached by then.
        link.setSettingReader([this](const QString& top, const QString& sub, const QString& name) {
            return ReadSetting(db, top, sub, QString(), name);
        });
    }

    void say(CheckLink at, CheckState state, const QString& text) {
        // An empty sink is allowed: the walk then runs silently and only its result counts.
        if (check.mSink)
            check.mSink({at, state, text});
    }
    // A link broke; the first one names the walk's outcome.
    void fail(CheckLink at, FailureKind kind, const QString& text) {
        // Later failures are still told, but they change neither the result of run() nor the link
        // named as the cause in the skipped lines.
        if (failure == FailureKind::None) {
            failure = kind;
            failedAt = at;
        }
        say(at, CheckState::Failed, text);
    }

    bool program();
    bool ini();
    bool sources();
    bool library();
    bool database();
    bool readSettings();
    void server();
    void handshake();
};

// Only states facts, so it cannot stop the walk.
bool ConnectionCheck::Walk::program() {
    const CheckLink at = CheckLink::Program;
    say(at, CheckState::Note, u"Versión: "_s + ProgramVersion());
    say(at, CheckState::Note, u"Carpeta: "_s + native(check.mProgramFolder));
    say(at, CheckState::Note, u"Sistema: "_s + SystemDescription());
    return true;
}

bool ConnectionCheck::Walk::ini() {
    const CheckLink at = CheckLink::Ini;
    QString path;
    try {
        // Beside the program, else in the replication client's folder the installer recorded.
        path = ClientIniPath(check.mProgramFolder);
    } catch (const ZelmaError& error) {
        fail(at, FailureKind::Database, error.message());
        return false;
    }
    // A folder of that name also fails here, not just a missing path.
    if (!QFileInfo(path).isFile()) {
        fail(at, FailureKind::Database,
             u"Archivo: %1: no existe. De él se leen el nombre de la conexión (conexion) y el "
             "de la empresa (db_empresa), en la sección [trelvo_cliente]."_s.arg(native(path)));
        return false;
    }
    say(at, CheckState::Ok, u"Archivo: %1: encontrado"_s.arg(native(path)));
    ReadClientIni(settings, path);
    // Both keys are looked at before giving up, so an ini lacking the two of them is told in one
    // walk.
    bool held = true;
    for (const auto& [key, value] : {std::pair{u"conexion"_s, settings.fConexion},
                                     std::pair{u"db_empresa"_s, settings.fEmpresa}}) {
        if (!value.isEmpty()) {
            say(at, CheckState::Ok, key + u" = "_s + value);
            continue;
        }
        held = false;
        fail(at, FailureKind::Database,
             u"%1: vacío o no está en la sección [trelvo_cliente]; revise el nombre de la "
             "sección y el de la clave"_s.arg(key));
    }
    return held;
}

bool ConnectionCheck::Walk::sources() {
    const CheckLink at = CheckLink::Sources;
    const QString& name = settings.fConexion;
    // Both findings are declared outside the try because WinningSource compares them after it. The
    // registry is consulted even when ProgramData.xml already lists the connection.
    ProgramDataFinding xml;
    RegistryFinding registry;
    try {
        xml = FindInProgramData(name, settings.fEmpresa);
        if (xml.fileName.isEmpty())
            say(at, CheckState::Note,
                u"ProgramData.xml: no hay carpeta común de datos de programas"_s);
        else if (!xml.exists)
            say(at, CheckState::Note,
                u"ProgramData.xml: %1: no existe"_s.arg(native(xml.fileName)));
        else if (xml.sDB)
            say(at, CheckState::Ok,
                u"ProgramData.xml: %1: lista la conexión %2"_s.arg(native(xml.fileName),
                                                                   quoted(name)));
        else
            say(at, CheckState::Note,
                u"ProgramData.xml: %1: no lista la conexión %2 %3"_s.arg(
                    native(xml.fileName), quoted(name), listed(xml.names)));

        registry = FindInRegistry(name, settings.fEmpresa);
        const QString key =
            u"Registro: HKEY_LOCAL_MACHINE\\"_s + registry.keyPath + u" (vista de 32 bits)"_s;
        // Four cases, in this order: no key, a path found, the name listed but no path obtained,
        // and the name not listed at all.
        if (!registry.keyExists)
            say(at, CheckState::Note, key + u": no existe"_s);
        else if (registry.sDB)
            say(at, CheckState::Ok, key + u": lista la conexión "_s + quoted(name));
        else if (registry.names.contains(name, Qt::CaseInsensitive))
            say(at, CheckState::Note,
                key +
                    u": lista la conexión %1, pero su clave no se pudo abrir"_s.arg(quoted(name)));
        else
            say(at, CheckState::Note,
                key + u": no lista la conexión %1 %2"_s.arg(quoted(name), listed(registry.names)));
    } catch (const ZelmaError& error) {
        fail(at, FailureKind::Database, error.message());
        return false;
    }

    // The cases below dereference sDB, so they rely on WinningSource naming a source only when
    // that source gave a path.
    switch (WinningSource(xml, registry)) {
    case PathSource::None:
        fail(at, FailureKind::Database,
             u"Ninguna fuente lista la conexión %1: revise conexion en el archivo ini y las "
             "conexiones de Microsip de este equipo"_s.arg(quoted(name)));
        return false;
    case PathSource::Registry:
        settings.sDB = *registry.sDB;
        say(at, CheckState::Ok,
            u"Se usa la ruta del registro, que manda cuando lista la conexión"_s);
        break;
    case PathSource::ProgramData:
        settings.sDB = *xml.sDB;
        say(at, CheckState::Ok, u"Se usa la ruta de ProgramData.xml"_s);
        break;
    }
    say(at, CheckState::Note, u"Ruta de la base de datos: "_s + settings.sDB);
    return true;
}

// Comes before the database step, so a library that cannot be used is told as such and not as a
// failed connection.
bool ConnectionCheck::Walk::library() {
    const CheckLink at = CheckLink::Library;
    try {
        const FirebirdClient& client = FirebirdClient::get();
        const QString file = client.fileName();
        say(at, CheckState::Ok,
            u"Archivo: "_s + (file.isEmpty() ? u"(el sistema no dice cuál)"_s : native(file)));
        say(at, CheckState::Note, u"Versión: "_s + client.version());
        return true;
    } catch (const std::exception& error) {
        fail(at, FailureKind::Database, messageOf(error));
        return false;
    }
}

bool ConnectionCheck::Walk::database() {
    const CheckLink at = CheckLink::Database;
    say(at, CheckState::Note,
        u"Usuario %1, rol %2"_s.arg(CompanyDatabaseUser(), CompanyDatabaseRole()));
    db.fbDatabase.setDatabaseName(settings.sDB);
    QElapsedTimer timer;
    timer.start();
    try {
        // The Firebird handler stands before the general one because ConnectionFailureText needs a
        // FirebirdError to explain the failure; the library's own message follows it. Both return
        // false, as the settings cannot be read without a connection.
        AttachCompanyDatabase(db);
    } catch (const FirebirdError& error) {
        fail(at, FailureKind::Database,
             u"No se conectó a %1 (%2):\n%3\nFirebird dice: %4"_s.arg(
                 settings.sDB, elapsed(timer), ConnectionFailureText(error, settings.sDB),
                 error.message()));
        return false;
    } catch (const std::exception& error) {
        fail(at, FailureKind::Database,
             u"Ocurrió un error al conectar a la base de datos:\n"_s + messageOf(error));
        return false;
    }
    say(at, CheckState::Ok, u"Conectada en "_s + elapsed(timer));
    // The connection is already proven here, so an unreadable version is only a note and the walk
    // goes on.
    try {
        say(at, CheckState::Note,
            u"Versión del servidor: "_s + db.fbDatabase.serverVersion().join(u"; "_s));
    } catch (const FirebirdError& error) {
        say(at, CheckState::Note, u"Versión del servidor: no se pudo leer: "_s + error.message());
    }
    return true;
}

bool ConnectionCheck::Walk::readSettings() {
    const CheckLink at = CheckLink::Settings;
    // Lives until the function returns, so a cancel during any of the reads below interrupts the
    // database operation.
    const Cancellation::Hook stop(&check.mCancel, [this] { db.fbDatabase.cancelOperation(); });
    ReadServerSettings(settings, db);
    // Only a missing host stops the walk, for there would be nothing to connect to. A missing
    // branch or secret is recorded as a failure, yet the server is still tried.
    const bool hostSet = !settings.fServidor.isEmpty();
    if (hostSet)
        say(at, CheckState::Ok,
            u"Servidor de replicación: %1:%2"_s.arg(settings.fServidor, settings.fPuerto));
    else
        fail(at, FailureKind::Database,
             u"Servidor de replicación: no está el ajuste Trelvo / Config_Cliente / servidor "
             "(el puerto sería %1)"_s.arg(settings.fPuerto));

    const QString branch = ReadSetting(db, {}, {}, {}, u"Sucursal"_s);
    if (!branch.isEmpty())
        say(at, CheckState::Ok, u"Sucursal: "_s + branch);
    else
        fail(at, FailureKind::Database,
             u"Sucursal: no está el ajuste \"Sucursal\"; sin él no se pide nada al servidor"_s);

    // Whether it is there, never what it holds.
    QString secret =
        ReadSetting(db, HandshakeSettingTop(), HandshakeSettingSub(), {}, HandshakeSettingName());
    secretSet = !secret.isEmpty();
    // From here on only the flag is needed, so the characters of this string are overwritten.
    secret.fill(QChar(u'\0'));
    if (secretSet)
        say(at, CheckState::Ok, u"Secreto del saludo: está definido (no se muestra)"_s);
    else
        fail(at, FailureKind::Database,
             u"Secreto del saludo: no está definido; el servidor no admitirá a esta sucursal"_s);
    return hostSet;
}

void ConnectionCheck::Walk::server() {
    const CheckLink at = CheckLink::Server;
    const QString& host = settings.fServidor;
    const QString& port = settings.fPuerto;
    TcpSocket& socket = link.socket();
    // Resolve and Connect may block, so a cancel aborts the socket from outside to end the wait.
    const Cancellation::Hook stop(&check.mCancel, [&socket] { socket.abort(); });
    QStringList addresses;
    const int resolved = socket.Resolve(host, port, addresses);
    // Asked before the result is judged: an aborted call also looks failed, and a cancel must be
    // told as skipped and not as a server failure. The same order is kept after Connect and after
    // the handshake.
    if (check.cancelled()) {
        say(at, CheckState::Skipped, u"Dirección de %1: se canceló"_s.arg(host));
        return;
    }
    if (resolved != 0) {
        fail(at, FailureKind::ServerConnection,
             u"Dirección de %1: [%2] %3"_s.arg(host).arg(resolved).arg(WinsockErrorText(resolved)));
        return;
    }
    say(at, CheckState::Ok, u"Dirección de %1: %2"_s.arg(host, addresses.join(u", "_s)));

    QElapsedTimer timer;
    timer.start();
    socket.Connect(host, port);
    if (check.cancelled()) {
        socket.CloseSocket();
        say(at, CheckState::Skipped, u"Conexión TCP: se canceló"_s);
        return;
    }
    // Connect's outcome is read from the socket afterwards; zero means that it connected.
    if (const int code = socket.LastError()) {
        fail(at, FailureKind::ServerConnection,
             u"Conexión TCP a %1:%2: [%3] %4"_s.arg(host, port)
                 .arg(code)
                 .arg(WinsockErrorText(code)));
        return;
    }
    say(at, CheckState::Ok,
        u"Conexión TCP a %1: hecha en %2"_s.arg(socket.peerAddress(), elapsed(timer)));
    handshake();
}

// Receives a connected socket and finishes with it before each return: EndConversation after an
// admission, CloseSocket in the other cases.
void ConnectionCheck::Walk::handshake() {
    const CheckLink at = CheckLink::Server;
    if (!secretSet) {
        link.socket().CloseSocket();
        say(at, CheckState::Skipped, u"Saludo: no se intentó, falta su secreto"_s);
        return;
    }
    // As a search opens its conversation: a socket failure during the handshake is told.
    link.openWithoutHandshake();
    // The result is dropped on purpose: a failure kept from before must not be taken for one of
    // the handshake when it is asked for again below.
    boxes.takeFailure();
    bool admitted = false;
    try {
        admitted = link.Handshake();
    } catch (const std::exception& error) {
        link.socket().CloseSocket();
        fail(at, FailureKind::ServerReply, u"Saludo: "_s + messageOf(error));
        return;
    }
    if (admitted) {
        say(at, CheckState::Ok, u"Saludo: admitido"_s);
        link.EndConversation();
        return;
    }
    link.socket().CloseSocket();
    if (check.cancelled()) {
        say(at, CheckState::Skipped, u"Saludo: se canceló"_s);
        return;
    }
    const Failure told = boxes.takeFailure();
    // Tells a broken connection from a refusal. With no socket failure kept, the server did
    // answer, and the text of the last box is quoted as its reply.
    if (told.kind == FailureKind::ServerConnection)
        fail(at, FailureKind::ServerConnection, u"Saludo: "_s + told.text);
    else
        fail(at, FailureKind::ServerReply,
             u"Saludo: rechazado; el servidor respondió: "_s + quoted(boxes.last));
}

ConnectionCheck::ConnectionCheck(QString programFolder, LineSink sink)
    : mProgramFolder(std::move(programFolder)), mSink(std::move(sink)),
      mReadTimeoutMs(TcpSocket::DefaultTimeoutMs) {}

// Defined here, where Walk is a complete type, because destroying mWalk needs its definition.
ConnectionCheck::~ConnectionCheck() = default;

// run() leaves its walk in place when it returns, so the database and the conversation live on
// until this call, the next run or the destructor.
void ConnectionCheck::letGo() {
    mWalk.reset();
}

FailureKind ConnectionCheck::run() {
    mWalk = std::make_unique<Walk>(*this);
    Walk& walk = *mWalk;
    using Step = bool (Walk::*)();
    const std::array<Step, 6> steps{&Walk::program, &Walk::ini,      &Walk::sources,
                                    &Walk::library, &Walk::database, &Walk::readSettings};
    std::size_t next = 0;
    bool goOn = true;
    // next advances past a failed step too, so it ends on the first link not reached: if sources()
    // at index 2 fails, next is 3 and the skipped lines begin with the library. The break on a
    // cancel comes before the increment, so the step that did not run is counted as skipped.
    for (; next < steps.size() && goOn; ++next) {
        if (mCancel.requested())
            break;
        goOn = (walk.*steps[next])();
    }
    // goOn is tested as well because a failed readSettings() also leaves next at 6. After the
    // server step next is 7, and no link is left to skip.
    if (goOn && next == steps.size() && !mCancel.requested()) {
        walk.server();
        ++next;
    }
    // The links the walk did not reach.
    const QString why =
        mCancel.requested()
            ? u"no se comprobó: se canceló"_s
            : u"no se comprobó: antes falló \"%1\""_s.arg(CheckLinkTitle(walk.failedAt));
    // Without a cancel, links remain only when a step returned false, and those steps call fail()
    // first, so failedAt names a real failure.
    for (; next < kLinks.size(); ++next)
        walk.say(kLinks[next], CheckState::Skipped, why);
    // A cancelled walk that found nothing wrong must not return None, which would pass for a
    // completed check.
    if (mCancel.requested() && walk.failure == FailureKind::None)
        walk.failure = FailureKind::Unexpected;
    return walk.failure;
}
