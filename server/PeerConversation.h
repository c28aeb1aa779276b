#pragma once

#include "PeerChannel.h"
#include "PeerConfig.h"
#include "PeerLog.h"

#include <QDate>
#include <memory>

class BranchCopy;
class RequestLog;

// One client's conversation: the handshake, then "ZELMA", "INV-ID" and "FIN" in any order
// until "FIN" or a fault. Runs on its own thread; shares only the configuration (read only)
// and the request log (locked) with the others.
class PeerConversation {
public:
    PeerConversation(const PeerConfig& config, RequestLog& requests, PeerLogSink log,
                     SocketHandle socket);
    ~PeerConversation();

    void run();

private:
    bool handshake();
    void sendDocuments(const QStringList& lines);
    void requestDocument(const QStringList& lines);
    BranchCopy& branchCopy();
    void log(const QString& what) const { LogEvent(mLog, mChannel.peer(), what); }

    const PeerConfig& mConfig;
    RequestLog& mRequests;
    PeerLogSink mLog;
    PeerChannel mChannel;
    const BranchSettings* mBranch = nullptr;
    std::unique_ptr<BranchCopy> mCopy;
};

// The day a client's day number stands for (days since 30 December 1899; a fraction, the
// time of day, is dropped). Throws ClientDropped for anything else.
QDate DateFromDaySerial(const QString& text);
// Whether a decoded branch list is digits separated by commas (empty is a valid list).
bool IsBranchList(const QString& text);
// Compares secrets without stopping at the first difference.
bool SameSecret(const QString& a, const QString& b);
