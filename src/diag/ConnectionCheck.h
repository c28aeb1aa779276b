#pragma once

#include "platform/Cancellation.h"
#include "seams/UserInterface.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The links of the chain the tool depends on, in the order the check walks them.
enum class CheckLink {
    Program,
    Ini,
    Sources,
    Library,
    Database,
    Settings,
    Server,
};

enum class CheckState {
    Note,   // what was read, neither good nor bad
    Ok,     // the link held
    Failed, // the link broke: what to look at follows in the text
    Skipped // not tried: a link before it broke
};

struct CheckLine {
    CheckLink link;
    CheckState state;
    QString text;
};

// The heading a link's lines go under.
QString CheckLinkTitle(CheckLink link);
// A line as the person reads it: its state as a word, then its text.
QString CheckLineText(const CheckLine& line);
// The line that closes the walk.
QString CheckEndText();

// The walk's text as the front ends show and copy it: each link's title before its first line,
// "FIN" at the end.
class CheckTranscript {
public:
    // The text this line adds, its link's title first when the line starts a link.
    QString add(const CheckLine& line);
    QString end();
    const QString& text() const { return mText; }

private:
    std::optional<CheckLink> mLink;
    QString mText;
};

// Walks the chain the first activation and a search go through, with the same code: the ini
// file, the connection sources, the client library, the database, its settings tree, the
// replication server's address, the TCP connection and the handshake. Each step reports what it
// read or did and whether it held; a broken link that later ones need stops the walk and the
// lines of the rest say they were skipped. The walk has its own connection and conversation:
// nothing of the window's changes, nothing is written, and no password, secret or token is
// put in a line.
class ConnectionCheck {
public:
    using LineSink = std::function<void(const CheckLine&)>;

    ConnectionCheck(QString programFolder, LineSink sink);
    ~ConnectionCheck();
    ConnectionCheck(const ConnectionCheck&) = delete;
    ConnectionCheck& operator=(const ConnectionCheck&) = delete;

    // Runs the walk on the calling thread; the kind of the first link that broke (the
    // configuration and database: Database, the network: ServerConnection, a refusal:
    // ServerReply), None when every link held. The walk's connection is kept until letGo() or
    // the check's end: letting a database go can take a while, and the walk's report should
    // not wait for it.
    FailureKind run();
    void letGo();
    // From another thread: the walk stops at the next step; a connection or a read under way
    // is broken off.
    void cancel() { mCancel.request(); }
    bool cancelled() const { return mCancel.requested(); }

    // Lines until the handshake waits this long for each read.
    void setReadTimeoutMs(int ms) { mReadTimeoutMs = ms; }

private:
    struct Walk;

    std::unique_ptr<Walk> mWalk;
    QString mProgramFolder;
    LineSink mSink;
    Cancellation mCancel;
    int mReadTimeoutMs;
};
