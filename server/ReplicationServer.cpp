/*
 * Accepts clients on one thread and runs each conversation on another. start() tries the databases
 * before it listens, so a bad configuration fails before a client can connect. The accept loop
 * waits on the listening socket and on one end of a socket pair; stop() wakes it by writing to the
 * other end. Each conversation has a Worker in a list guarded by mMutex, which reapFinished()
 * clears of finished ones when the next client arrives and stop() empties.
 */
#include "ReplicationServer.h"

#include "PeerConversation.h"
#include "PeerDatabases.h"

#include "link/WinsockErrorText.h"

#include <chrono>

ReplicationServer::ReplicationServer(PeerConfig config, PeerLogSink log)
    : mConfig(std::move(config)), mLog(std::move(log)) {}

ReplicationServer::~ReplicationServer() {
    stop();
}

void ReplicationServer::start() {
    for (const BranchSettings& branch : mConfig.branches) {
        try {
            // Opened only as a test and closed again at the end of the step; each conversation
            // opens its own copy.
            BranchCopy copy(branch.databasePath, mConfig.databaseLogin);
            copy.check();
        } catch (const ZelmaError& e) {
            throw ZelmaError(QStringLiteral("branch %1: the database %2 does not open: %3")
                                 .arg(branch.id, branch.databasePath, e.message()));
        }
    }
    try {
        mRequests = std::make_unique<RequestLog>(mConfig.requestsDatabase, mConfig.databaseLogin);
    } catch (const ZelmaError& e) {
        throw ZelmaError(QStringLiteral("the requests database %1 does not open: %2")
                             .arg(mConfig.requestsDatabase, e.message()));
    }
    listen();
    // Reset before the accept thread exists, so a restart does not see the flag of an earlier
    // stop().
    mStopping = false;
    mAcceptThread = std::thread([this] { acceptLoop(); });
}

void ReplicationServer::listen() {
    if (!IsIPv4Address(mConfig.address.toStdString()))
        throw ZelmaError(
            QStringLiteral("%1 is not an IPv4 address to listen on").arg(mConfig.address));
    SocketHandle listening = InvalidSocket;
    int port = 0;
    if (const int code = SocketListen(mConfig.address.toStdString(), mConfig.port, listening, port);
        code != 0)
        throw ZelmaError(QStringLiteral("cannot listen on %1:%2: %3")
                             .arg(mConfig.address)
                             .arg(mConfig.port)
                             .arg(WinsockErrorText(code)));
    SocketHandle wakeRead = InvalidSocket;
    SocketHandle wakeWrite = InvalidSocket;
    if (const int pairCode = SocketPair(wakeRead, wakeWrite); pairCode != 0) {
        // The socket is not in a member yet, so stop() would not close it. Members are set only
        // once everything has succeeded.
        SocketClose(listening);
        throw ZelmaError(QStringLiteral("no wake-up socket: %1").arg(WinsockErrorText(pairCode)));
    }
    mPort = port;
    mListenSocket = listening;
    mWakeRead = wakeRead;
    mWakeWrite = wakeWrite;
}

void ReplicationServer::acceptLoop() {
    // The wake-up socket first: a stop wins over a client waiting to be accepted.
    const SocketHandle waits[2] = {mWakeRead, mListenSocket};
    for (;;) {
        int ready = 0;
        // ready is an index into waits: 0 means the wake-up socket. A failed wait also ends the
        // loop.
        if (SocketWaitAnyReadable(waits, 2, ready) != 0 || ready == 0)
            return;
        SocketHandle client = InvalidSocket;
        if (const int code = SocketAccept(mListenSocket, client); code != 0) {
            // A client that gave up before being accepted, or no descriptors left for now.
            if (code != WsaError::Interrupted && code != WsaError::ConnectionAborted &&
                code != WsaError::WouldBlock)
                LogEvent(mLog, QString(),
                         QStringLiteral("accept failed: %1").arg(WinsockErrorText(code)));
            // The client stays queued and the listening socket readable, so without the pause the
            // loop would spin.
            if (code == WsaError::TooManyFiles || code == WsaError::NoBufferSpace)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        reapFinished();
        launch(client);
    }
}

void ReplicationServer::launch(SocketHandle client) {
    const std::lock_guard lock(mMutex);
    if (mStopping) {
        SocketClose(client);
        return;
    }
    // A std::list never moves its elements, so the reference held by the thread stays valid while
    // other workers come and go, and even when stop() splices the list.
    Worker& worker = mWorkers.emplace_back();
    // The duplicate keeps the socket reachable for stop() even after the conversation has
    // closed its own handle, so no reused descriptor number is ever shut down.
    worker.shutdownHandle = SocketDuplicate(client);
    worker.thread = std::thread([this, client, &worker] {
        // An exception that left the thread function would end the whole process.
        try {
            PeerConversation conversation(mConfig, *mRequests, mLog, client);
            conversation.run();
        } catch (const std::exception& e) {
            LogEvent(
                mLog, QString(),
                QStringLiteral("conversation failed: %1").arg(QString::fromLocal8Bit(e.what())));
        }
        // The duplicate would otherwise keep the connection open after the conversation
        // closed it; the client must see the close now.
        SocketShutdown(worker.shutdownHandle);
        // Must stay the last step: once it is set, reapFinished() may close the handle and erase
        // the worker.
        worker.done = true;
    });
}

void ReplicationServer::reapFinished() {
    const std::lock_guard lock(mMutex);
    for (auto it = mWorkers.begin(); it != mWorkers.end();) {
        if (it->done) {
            // The join is short, since done is the last thing the thread sets, so holding the lock
            // here costs little.
            it->thread.join();
            SocketClose(it->shutdownHandle);
            it = mWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

// Finished workers may still be in the list, so its size would count too many.
int ReplicationServer::openConversations() const {
    const std::lock_guard lock(mMutex);
    int open = 0;
    for (const Worker& w : mWorkers)
        open += w.done ? 0 : 1;
    return open;
}

void ReplicationServer::stop() {
    // Covers a server that never started as well as the destructor's call after an explicit
    // stop().
    if (mListenSocket == InvalidSocket)
        return;
    {
        const std::lock_guard lock(mMutex);
        mStopping = true;
    }
    const char byte = 0;
    // The value of the byte does not matter; its arrival makes the other end readable.
    SocketSend(mWakeWrite, &byte, 1);
    if (mAcceptThread.joinable())
        mAcceptThread.join();
    // Closed only after the join, because the accept loop waits on these sockets.
    SocketClose(mListenSocket);
    SocketClose(mWakeRead);
    SocketClose(mWakeWrite);
    mListenSocket = mWakeRead = mWakeWrite = InvalidSocket;

    // Moved out under the lock and joined without it, so openConversations() need not wait for the
    // threads.
    std::list<Worker> workers;
    {
        const std::lock_guard lock(mMutex);
        workers.splice(workers.end(), mWorkers);
    }
    // All connections are shut down before the first join, so the conversations wind down side by
    // side and not one after another.
    for (Worker& w : workers)
        if (w.shutdownHandle != InvalidSocket)
            SocketShutdown(w.shutdownHandle);
    for (Worker& w : workers) {
        w.thread.join();
        SocketClose(w.shutdownHandle);
    }
    // Conversations hold a reference to the request log, so it goes after the last join.
    mRequests.reset();
}
