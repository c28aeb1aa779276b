#pragma once

#include "link/TcpSocket.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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

// What the main window owns for talking to the replication server: the socket, the lines of the
// last reply, whether a conversation is open and the read time-out, with the wire operations on
// them. Socket failures never throw; they show as empty lines and blocks and through
// SocketStatus.
class ServerConversation {
public:
    // Reads a value of the company database's settings tree (top folder, sub-folder, name);
    // empty when missing.
    using SettingReader =
        std::function<QString(const QString& top, const QString& sub, const QString& name)>;
    enum class OpenStyle {
        Search,     // open before the handshake; a failed connect is shown
        Replication // open only once admitted; a failed connect is left to the caller
    };

    explicit ServerConversation(UserInterface& ui);
    ServerConversation(const ServerConversation&) = delete;
    ServerConversation& operator=(const ServerConversation&) = delete;

    // Framing
    void SendCommand(const QString& word);
    void SendCommand(const QString& word, const QStringList& list);
    QString ReadLine();
    QString ReadBlock();
    // "MSG" and a block: the block's first line, and all of them in replyLines(). Anything
    // else reads as "Error" and leaves replyLines() as it was.
    QString ReadReply();
    // Fills the table by position from a table stream; reports its own failures and then
    // leaves the table closed. Does nothing while no conversation is open. The meter, when
    // given, hears the count of rows received after every block.
    void ReceiveTable(TableSink& table, ProgressMeter* progress = nullptr);

    // Conversation. The handshake's value is read through the setting reader unless given.
    bool OpenConversation(const QString& host, const QString& port, OpenStyle style,
                          const std::optional<QString>& handshakeValue = std::nullopt);
    bool Handshake(const std::optional<QString>& handshakeValue = std::nullopt);
    void EndConversation();
    void SocketStatus(int reason, const QString& text);

    // Whether a conversation is open: set by an opening (see OpenStyle), cleared when it ends
    // or its socket fails. The table receive does nothing while it is not.
    bool isOpen() const { return mOpen; }
    // For a socket connected by other means (a test's peer, a benchmark's socket pair): the
    // conversation counts as open without a handshake.
    void openWithoutHandshake() { mOpen = true; }
    // The lines of the last reply that ReadReply accepted.
    const QStringList& replyLines() const { return mReplyLines; }

    TcpSocket& socket() { return mSocket; }
    const TcpSocket& socket() const { return mSocket; }

    void setSettingReader(SettingReader reader) { mReadSetting = std::move(reader); }
    void setIdentity(ClientIdentity identity) { mIdentity = std::move(identity); }

    int readTimeoutMs = TcpSocket::DefaultTimeoutMs;

private:
    TcpSocket mSocket;
    QStringList mReplyLines;
    bool mOpen = false;
    UserInterface& mUi;
    SettingReader mReadSetting;
    ClientIdentity mIdentity;
};
