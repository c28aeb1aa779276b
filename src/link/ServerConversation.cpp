/*
 * Speaks the client's side of a protocol of lines and blocks over one socket: a command goes out
 * as a line, with or without a length line and a compressed, encoded block behind it.
 * OpenConversation connects, sends the handshake block and compares the reply's first line with
 * the expected answer. ReceiveTable then turns a stream of packed blocks into rows of a TableSink.
 * Socket errors reach SocketStatus through the hook, and the mOpen flag it clears is what stops
 * the table loops. So a conversation must be open, by handshake or openWithoutHandshake, before a
 * table is received.
 */
#include "link/ServerConversation.h"

#include "link/Codecs.h"
#include "link/HandshakeTexts.h"
#include "link/TableSink.h"
#include "link/TableStream.h"
#include "link/WinsockErrorText.h"
#include "platform/AnsiCodePage.h"
#include "platform/SystemInfo.h"
#include "seams/Error.h"
#include "seams/Progress.h"
#include "seams/UserInterface.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <vector>

namespace {

const QByteArray LineEnd = QByteArrayLiteral("\r\n");

QString messageOf(const std::exception& e) {
    if (const auto* z = dynamic_cast<const ZelmaError*>(&e))
        return z->message();
    return QString::fromUtf8(e.what());
}

// A table block is packed but not encoded: inflate the received bytes as they are. The
// buffers live through the whole table, so that each block reuses the last one's storage.
struct BlockUnpacker {
    QByteArray inflated;
    QString block;
    // Overwrites block in place: the reference ReceiveTable holds shows the next block's text,
    // while views into the old text end here.
    void unpack(const QByteArray& bytes) {
        InflateBytesInto(bytes.constData(), bytes.size(), inflated);
        FromAnsiInto(inflated.constData(), inflated.size(), block);
    }
};

} // namespace

ClientIdentity ClientIdentity::current() {
    return {ProgramVersion(), WindowsUserName(), ComputerName(), LocalIPAddress(),
            SystemDescription()};
}

QStringList IdentityLines(const ClientIdentity& identity) {
    auto line = [](const QString& label, const QString& value) {
        // The padding counts the label with its " [": "IP local [" has 10 characters and gets 3
        // blanks, "Usr Windows [" fills the 13 exactly.
        return (label + QStringLiteral(" [")).rightJustified(13) + value + u']';
    };
    return {line(QStringLiteral("Trelvo"), identity.version),
            line(QStringLiteral("Usr Windows"), identity.user),
            line(QStringLiteral("Equipo"), identity.computer),
            line(QStringLiteral("IP local"), identity.address),
            line(QStringLiteral("WinVer"), identity.system)};
}

ServerConversation::ServerConversation(UserInterface& ui)
    : mUi(ui), mIdentity(ClientIdentity::current()) {
    // The hook captures this, so the object must stay where it is; the deleted copy operations
    // keep that pointer right.
    mSocket.setStatusHook([this](int reason, const QString& text) { SocketStatus(reason, text); });
}

// ---- Framing ----

void ServerConversation::SendCommand(const QString& word) {
    mSocket.SendString(ToAnsi(word) + LineEnd);
}

void ServerConversation::SendCommand(const QString& word, const QStringList& list) {
    SendCommand(word);
    // Stops after a failed send, so that no length or block follows a command that did not go out.
    if (mSocket.LastError() != 0)
        return;
    QString text;
    for (const QString& line : list)
        text += line + QStringLiteral("\r\n");
    const QString wire = EncodeText(CompressText(text, CompressionLevel::Maximum));
    // The length counts characters of the encoded text; it equals the bytes sent as long as each
    // takes one byte in the ANSI code page.
    mSocket.SendString(QByteArray::number(wire.size()) + LineEnd);
    if (mSocket.LastError() != 0)
        return;
    mSocket.SendString(ToAnsi(wire));
}

QString ServerConversation::ReadLine() {
    return FromAnsi(mSocket.RecvString(readTimeoutMs));
}

QString ServerConversation::ReadBlock() {
    // The step at work, shown as Lv in the message: 1 length line, 2 receiving, 3 decoding, 4
    // decompressing. After an exception the text of the last finished step is returned.
    int stage = 1;
    qint32 announced = 0;
    qsizetype received = 0;
    QString result;
    try {
        // A failed read gives an empty line, hence length 0, for which RecvBufferStr returns no
        // bytes without waiting.
        announced = LeadingInteger(ReadLine());
        stage = 2;
        const QByteArray bytes = mSocket.RecvBufferStr(announced, readTimeoutMs);
        result = FromAnsi(bytes);
        received = result.size();
        stage = 3;
        // Wire text never holds a CR: the framing is lost, so is the connection.
        if (bytes.contains('\r')) {
            mSocket.CloseSocket();
            return result;
        }
        result = DecodeText(result);
        stage = 4;
        result = DecompressText(result);
    } catch (const std::exception& e) {
        if (!mSocket.aborted())
            ShowFailure(
                mUi, FailureKind::ServerReply,
                QStringLiteral("PrmE Lv=%1 X=%2 C=%3: ").arg(stage).arg(announced).arg(received) +
                    messageOf(e),
                NoticeCaption(), MessageFlags::IconInformation);
    }
    return result;
}

QString ServerConversation::ReadReply() {
    if (ReadLine() != u"MSG")
        return QStringLiteral("Error");
    mReplyLines = SplitLines(ReadBlock());
    // A block without a line answers nothing; the caller sees it as a refusal.
    return mReplyLines.isEmpty() ? QStringLiteral("Error") : mReplyLines.first();
}

void ServerConversation::ReceiveTable(TableSink& table, ProgressMeter* progress) {
    if (!mOpen)
        return;
    table.disableControls();
    bool resumed = false;
    // Balances the one disableControls above, whose nesting counts, whichever way the method is
    // left; the flag makes a repeated call do nothing.
    auto resume = [&] {
        if (!resumed)
            table.enableControls();
        resumed = true;
    };
    try {
        table.close();
        QString line = ReadLine();
        while (line == u"PING")
            line = ReadLine();
        // This answer carries neither definitions nor rows: the table is left open and empty.
        if (line == u"<FF>") {
            table.open();
            resume();
            return;
        }
        qint32 length = LeadingInteger(line);
        BlockUnpacker unpacker;
        unpacker.unpack(mSocket.RecvBufferStr(length, readTimeoutMs));
        const QString& block = unpacker.block;
        qsizetype position = 0;
        // The word behind each block is read before the block's values are parsed: CC says that
        // another block follows, FF that this was the last.
        QString word = ReadLine();

        // Only the number of columns matters; values fill the table's own fields by position.
        int columns = 0;
        // Each column has three items, and an empty item ends the list. "A|5|N|B|8|D||" counts 2
        // columns and leaves the position on the first value, in the same block.
        QString item = NextDefinitionItem(block, position);
        while (!item.isEmpty() && mOpen) {
            NextDefinitionItem(block, position); // size
            NextDefinitionItem(block, position); // name
            item = NextDefinitionItem(block, position);
            ++columns;
        }
        // A socket that failed during the reads above has cleared mOpen through SocketStatus; the
        // table stays closed, as it was from the start.
        if (!mOpen) {
            resume();
            return;
        }

        QString scratch;
        // Numbers and dates arrive with the client's decimal separator.
        const QChar point = ClientDecimalSeparator();
        table.open();
        // Which columns are dates, asked once; a column past the table's fields is asked each
        // time, and the table refuses it.
        std::vector<char> dateColumns;
        for (int c = 0; c < std::min(columns, table.fieldCount()); ++c)
            dateColumns.push_back(table.isDateField(c));
        auto isDate = [&](int c) {
            return c < int(dateColumns.size()) ? dateColumns[std::size_t(c)] != 0
                                               : table.isDateField(c);
        };
        table.append();
        bool last = word == u"FF";
        int column = 0;
        qint64 rows = 0;
        // The block announced by FF still has values to read: last lets it in for one turn and is
        // cleared at once, which ends the loop afterwards.
        while ((word == u"CC" || last) && mOpen) {
            if (word == u"CC")
                mSocket.SendInteger(length);
            last = false;
            // The block's last character only closes it, so a position there means that no value
            // is left. An empty block compares with -1 and is skipped.
            while (position < block.size() - 1) {
                const QStringView value = NextValueView(block, position, scratch);
                if (IsNullValue(value)) {
                    table.setNull(column);
                } else if (isDate(column)) {
                    // A date that is no plain number ends the whole receive: the catch below
                    // closes the table, and the rows already posted go with it.
                    const std::optional<double> days = ReadFloat(value, point);
                    if (!days)
                        throw ZelmaError(
                            QStringLiteral("'%1' no es un valor de punto flotante válido")
                                .arg(value.toString()));
                    table.setDate(column, *days);
                } else {
                    table.setText(column, value);
                }
                // The next row is opened before it is known whether more values come; the check
                // after this loop settles the one left over.
                if (++column == columns) {
                    table.post();
                    ++rows;
                    table.append();
                    column = 0;
                }
            }
            // A row short of at most its last value is kept; an empty one never is.
            if (table.isEditing()) {
                // With 4 columns, a rest of 3 values is posted and a rest of 2 is dropped. With a
                // single column the second test holds even for 0 values, so column > 0 is what
                // keeps the empty row out.
                if (column > 0 && column >= columns - 1)
                    table.post();
                else
                    table.cancel();
            }
            if (progress)
                progress->report(ProgressStage::Receiving, rows);
            if (word == u"CC") {
                // Strict, unlike the first length: a line lost in mid-table throws into the catch
                // instead of passing for a block of length 0.
                length = StrictInteger(ReadLine());
                const QByteArray bytes = mSocket.RecvBufferStr(length, readTimeoutMs);
                word = ReadLine();
                unpacker.unpack(bytes);
                position = 0;
                if (!block.isEmpty())
                    table.append();
                last = word == u"FF";
                // Rows do not run across blocks: the unfinished one was posted or cancelled above,
                // and the new block starts at the first column.
                column = 0;
            }
        }
        // A row appended for values that never came is no document: left pending, the next
        // move of the cursor would post it as an empty one.
        if (table.isEditing())
            table.cancel();
        resume();
    } catch (const std::exception& e) {
        resume();
        // A receive the user stopped has nothing to tell.
        if (!mSocket.aborted())
            ShowFailure(mUi, FailureKind::ServerReply, messageOf(e),
                        QStringLiteral("Error al recibir los datos"), MessageFlags::IconError);
        table.close();
    }
}

// ---- Conversation ----

bool ServerConversation::OpenConversation(const QString& host, const QString& port, OpenStyle style,
                                          const std::optional<QString>& handshakeValue) {
    mSocket.Connect(host, port);
    if (const int code = mSocket.LastError(); code != 0) {
        if (style == OpenStyle::Search && !mSocket.aborted())
            ShowFailure(mUi, FailureKind::ServerConnection, WinsockErrorText(code),
                        QStringLiteral("Error de conexión"), MessageFlags::IconError);
        else if (!mSocket.aborted())
            // Not shown here: the replication run tells of it in its own way.
            mUi.noteFailure(FailureKind::ServerConnection, WinsockErrorText(code));
        return false;
    }
    // With the flag set this early, SocketStatus also tells of a connection lost during the
    // handshake; for a Replication opening it stays silent until admission.
    if (style == OpenStyle::Search)
        mOpen = true;
    bool admitted = false;
    try {
        admitted = Handshake(handshakeValue);
    } catch (...) {
        // The error is reported by the caller's handler, after the conversation is gone.
        mSocket.CloseSocket();
        mOpen = false;
        throw;
    }
    if (!admitted) {
        mSocket.CloseSocket();
        return false;
    }
    mOpen = true;
    return true;
}

bool ServerConversation::Handshake(const std::optional<QString>& handshakeValue) {
    // A value given by the caller wins even when it is empty; the settings are read only when none
    // is given.
    const QString value =
        handshakeValue ? *handshakeValue
        : mReadSetting
            ? mReadSetting(HandshakeSettingTop(), HandshakeSettingSub(), HandshakeSettingName())
            : QString();
    QStringList lines{QLocale().toString(QDateTime::currentDateTime(), HandshakeTimeStampFormat()),
                      BuildHandshakeToken(value)};
    lines.append(IdentityLines(mIdentity));
    SendCommand(HandshakeCommandWord(), lines);
    const QString reply = ReadReply();
    // Compared exactly and by the first line alone; any other reply, the "Error" of ReadReply
    // included, counts as a refusal.
    if (reply == HandshakeExpectedAnswer())
        return true;
    mOpen = false;
    if (!mSocket.aborted())
        ShowFailure(mUi, FailureKind::ServerReply, reply, NoticeCaption(),
                    MessageFlags::IconInformation);
    return false;
}

void ServerConversation::EndConversation() {
    SendCommand(QStringLiteral("FIN"));
    // mOpen is still set here, but CloseSocket zeroes LastError before it calls the hook, so
    // SocketStatus does not report this close.
    mSocket.CloseSocket();
    mOpen = false;
}

void ServerConversation::SocketStatus(int reason, const QString& /*text*/) {
    if (reason != HR_SocketClose && reason != HR_Error)
        return;
    // The socket stores its code before it calls the hook, so this is the failure being reported.
    // The test of mOpen lets only the first failure of a conversation through, since the flag is
    // cleared below.
    const int code = mSocket.LastError();
    if (code <= 0 || !mOpen)
        return;
    // A connection the user closed is no failure to tell of.
    if (!mSocket.aborted())
        ShowFailure(mUi, FailureKind::ServerConnection,
                    QStringLiteral("Desconectado: [") + QString::number(code) +
                        QStringLiteral("]: ") + WinsockErrorText(code),
                    QStringLiteral("Error de conexión"), MessageFlags::IconWarning);
    mOpen = false;
}
