#pragma once

#include "link/TcpSocket.h"

#include <QString>
#include <QStringList>
#include <functional>

class ProgressMeter;
class TableSink;
class UserInterface;

// The identity the client reports in the handshake.
struct ClientIdentity {
    QString version;
    QString user;
    QString computer;
    QString address;
    QString system;

    static ClientIdentity current();
};

// Lines 3 to 7 of the handshake: labels right-aligned to 13 characters, value in brackets.
QStringList IdentityLines(const ClientIdentity& identity);

// What the main window owns for talking to the replication server: the socket, the parameter
// list, the open-conversation flag and the read time-out, with the wire operations on them.
// Socket failures never throw; they show as empty lines and blocks and through SocketStatus.
class ServerConversation {
public:
    // Reads a value of the company database's settings tree (top folder, sub-folder, name);
    // empty when missing.
    using SettingReader =
        std::function<QString(const QString& top, const QString& sub, const QString& name)>;
    enum class OpenStyle {
        Search,     // Conectado before the handshake; a failed connect is shown
        Replication // Conectado only once admitted; a failed connect is left to the caller
    };

    explicit ServerConversation(UserInterface& ui);
    ServerConversation(const ServerConversation&) = delete;
    ServerConversation& operator=(const ServerConversation&) = delete;

    // Framing
    void SendCommand(const QString& word);
    void SendCommand(const QString& word, const QStringList& list);
    QString ReadLine();
    QString ReadBlock();
    QString ReadReply();
    // Fills the table by position from a table stream; reports its own failures and then
    // leaves the table closed. Does nothing while no conversation is open. The meter, when
    // given, hears the count of rows received after every block.
    void ReceiveTable(TableSink& table, ProgressMeter* progress = nullptr);

    // Conversation
    bool OpenConversation(const QString& host, const QString& port, OpenStyle style);
    bool Handshake();
    void EndConversation();
    void SocketStatus(int reason, const QString& text);

    void setSettingReader(SettingReader reader) { mReadSetting = std::move(reader); }
    void setIdentity(ClientIdentity identity) { mIdentity = std::move(identity); }

    TcpSocket fSocket;
    QStringList Prm;
    bool Conectado = false;
    int readTimeoutMs = TcpSocket::DefaultTimeoutMs;

private:
    UserInterface& mUi;
    SettingReader mReadSetting;
    ClientIdentity mIdentity;
};
