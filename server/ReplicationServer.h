#pragma once

#include "PeerConfig.h"
#include "PeerLog.h"
#include "platform/Socket.h"

#include <QString>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class RequestLog;

// The replication server peer: listens on the configured address and port and runs each
// client's conversation on a thread of its own, independently of the others.
class ReplicationServer {
public:
    explicit ReplicationServer(PeerConfig config, PeerLogSink log = StderrLogSink());
    ~ReplicationServer();
    ReplicationServer(const ReplicationServer&) = delete;
    ReplicationServer& operator=(const ReplicationServer&) = delete;

    // Checks that every branch database opens, opens (or creates) the requests database and
    // starts listening. Throws ZelmaError with the reason when any of it fails.
    void start();
    // Stops accepting, breaks off the open conversations and waits for their threads.
    void stop();

    // The port listened on; the chosen one when the configuration asked for port 0.
    int port() const { return mPort; }
    const QString& address() const { return mConfig.address; }
    const PeerConfig& config() const { return mConfig; }
    int openConversations() const;

private:
    struct Worker {
        std::thread thread;
        SocketHandle shutdownHandle =
            InvalidSocket; // a duplicate of the client's, to break its waits
        std::atomic<bool> done{false};
    };

    void listen();
    void acceptLoop();
    void launch(SocketHandle client);
    void reapFinished();

    PeerConfig mConfig;
    PeerLogSink mLog;
    std::unique_ptr<RequestLog> mRequests;
    SocketHandle mListenSocket = InvalidSocket;
    SocketHandle mWakeRead = InvalidSocket;
    SocketHandle mWakeWrite = InvalidSocket;
    int mPort = 0;
    std::thread mAcceptThread;
    mutable std::mutex mMutex;
    std::list<Worker> mWorkers;
    bool mStopping = false;
};
