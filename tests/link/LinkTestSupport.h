#pragma once

#include "ScriptedPeer.h"
#include "link/Codecs.h"
#include "link/ServerConversation.h"
#include "link/TableSink.h"
#include "platform/AnsiCodePage.h"
#include "seams/Error.h"
#include "support/ScriptedUserInterface.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

// A small table that keeps posted rows as texts: "<null>" for null, "D:" + days for dates.
// Only fields up to its declared count exist, as in the real tables.
class RecordingTable : public TableSink {
public:
    explicit RecordingTable(int fields, QSet<int> dateFields = {})
        : mFields(fields), mDates(std::move(dateFields)) {}

    bool isOpen() const override { return mOpen; }
    void open() override { mOpen = true; }
    void close() override {
        mOpen = false;
        rows.clear();
        mEditing = false;
    }
    int fieldCount() const override { return mFields; }
    bool isDateField(int field) const override { return mDates.contains(field); }
    void append() override {
        EXPECT_TRUE(mOpen);
        EXPECT_FALSE(mEditing) << "a row was left unposted";
        mCurrent = QStringList(mFields, QString());
        mEditing = true;
    }
    void setNull(int field) override { set(field, QStringLiteral("<null>")); }
    void setDate(int field, double days) override {
        set(field, QStringLiteral("D:") + QString::number(days, 'g', 17));
    }
    void setText(int field, QStringView text) override { set(field, text.toString()); }
    bool isEditing() const override { return mEditing; }
    void post() override {
        EXPECT_TRUE(mEditing);
        rows.append(mCurrent);
        mEditing = false;
    }
    void cancel() override { mEditing = false; }
    void disableControls() override { ++disabled; }
    void enableControls() override { --disabled; }

    QList<QStringList> rows;
    int disabled = 0; // suspensions not yet resumed

private:
    void set(int field, const QString& value) {
        if (field < 0 || field >= mFields)
            throw ZelmaError(QStringLiteral("Campo %1 fuera de la tabla").arg(field));
        EXPECT_TRUE(mEditing);
        mCurrent[field] = value;
    }

    int mFields;
    QSet<int> mDates;
    bool mOpen = false;
    bool mEditing = false;
    QStringList mCurrent;
};

// The conversation's side of a test: a scripted peer, the conversation connected to it with a
// short time-out, and the boxes it showed.
struct LinkFixture {
    ScriptedUserInterface ui;
    ServerConversation link{ui};
    ScriptedPeer peer;

    void connect(bool open = true, int timeoutMs = 3000) {
        peer.start();
        link.readTimeoutMs = timeoutMs;
        link.socket().Connect(QStringLiteral("127.0.0.1"), peer.portText());
        ASSERT_EQ(link.socket().LastError(), 0);
        if (open)
            link.openWithoutHandshake();
    }
    // Closes the client side and returns every byte the peer received.
    QByteArray finish() {
        link.socket().CloseSocket();
        return peer.finish();
    }
};

// Wire pieces a test peer sends.
inline QByteArray Line(const QByteArray& text) {
    return text + "\r\n";
}
inline QByteArray Counted(const QByteArray& bytes) {
    return Line(QByteArray::number(bytes.size())) + bytes;
}
// A text reply: "MSG", then the encoded, packed text as a counted block.
inline QByteArray Reply(const QString& text) {
    return Line("MSG") + Counted(ToAnsi(EncodeText(CompressText(text, CompressionLevel::Maximum))));
}
// A table block: the packed bytes of its text, not encoded.
inline QByteArray PackedBlock(const QString& text) {
    return DeflateBytes(ToAnsi(text), CompressionLevel::Maximum);
}
// Column definitions ("type|size|name|" each, then the empty item) and values ended by
// 0x02 0x01.
inline QString Definitions(const QStringList& names) {
    QString text;
    for (const QString& name : names)
        text += QStringLiteral("1|10|") + name + u'|';
    return text + u'|';
}
inline QString Values(const QStringList& values) {
    QString text;
    for (const QString& value : values)
        text += value + QChar(0x02) + QChar(0x01);
    return text;
}
