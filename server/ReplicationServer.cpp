#include "ReplicationServer.h"

#include "PeerConversation.h"
#include "PeerDatabases.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString systemError(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

ReplicationServer::ReplicationServer(PeerConfig config, PeerLogSink log)
    : mConfig(std::move(config)), mLog(std::move(log)) {}

ReplicationServer::~ReplicationServer() {
    stop();
}

void ReplicationServer::start() {
    for (const BranchSettings& branch : mConfig.branches) {
        try {
            BranchCopy copy(branch.databasePath);
            copy.check();
        } catch (const ZelmaError& e) {
            throw ZelmaError(QStringLiteral("branch %1: the database %2 does not open: %3")
                                 .arg(branch.id, branch.databasePath, e.message()));
        }
    }
    try {
        mRequests = std::make_unique<RequestLog>(mConfig.requestsDatabase);
    } catch (const ZelmaError& e) {
        throw ZelmaError(QStringLiteral("the requests database %1 does not open: %2")
                             .arg(mConfig.requestsDatabase, e.message()));
    }
    listen();
    mStopping = false;
    mAcceptThread = std::thread([this] { acceptLoop(); });
}

void ReplicationServer::listen() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(mConfig.port));
    const QByteArray host = mConfig.address.toLatin1();
    if (::inet_pton(AF_INET, host.constData(), &address.sin_addr) != 1)
        throw ZelmaError(
            QStringLiteral("%1 is not an IPv4 address to listen on").arg(mConfig.address));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw ZelmaError(QStringLiteral("no socket: %1").arg(systemError(errno)));
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
        const int err = errno;
        ::close(fd);
        throw ZelmaError(QStringLiteral("cannot listen on %1:%2: %3")
                             .arg(mConfig.address)
                             .arg(mConfig.port)
                             .arg(systemError(err)));
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(fd);
        throw ZelmaError(QStringLiteral("no pipe: %1").arg(systemError(err)));
    }
    mListenFd = fd;
    mWakeRead = wake[0];
    mWakeWrite = wake[1];
}

void ReplicationServer::acceptLoop() {
    for (;;) {
        pollfd waits[2] = {{mListenFd, POLLIN, 0}, {mWakeRead, POLLIN, 0}};
        const int n = ::poll(waits, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (waits[1].revents & POLLIN) != 0)
            return;
        if ((waits[0].revents & POLLIN) == 0)
            continue;
        const int client = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // A client that gave up before being accepted, or no descriptors left for now.
            if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN)
                LogEvent(mLog, QString(),
                         QStringLiteral("accept failed: %1").arg(systemError(errno)));
            if (errno == EMFILE || errno == ENFILE)
                ::poll(nullptr, 0, 100);
            continue;
        }
        reapFinished();
        launch(client);
    }
}

void ReplicationServer::launch(int descriptor) {
    const std::lock_guard lock(mMutex);
    if (mStopping) {
        ::close(descriptor);
        return;
    }
    Worker& worker = mWorkers.emplace_back();
    // The duplicate keeps the socket reachable for stop() even after the conversation has
    // closed its own descriptor, so no reused descriptor number is ever shut down.
    worker.shutdownHandle = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    worker.thread = std::thread([this, descriptor, &worker] {
        try {
            PeerConversation conversation(mConfig, *mRequests, mLog, descriptor);
            conversation.run();
        } catch (const std::exception& e) {
            LogEvent(
                mLog, QString(),
                QStringLiteral("conversation failed: %1").arg(QString::fromLocal8Bit(e.what())));
        }
        // The duplicate would otherwise keep the connection open after the conversation
        // closed it; the client must see the close now.
        ::shutdown(worker.shutdownHandle, SHUT_RDWR);
        worker.done = true;
    });
}

void ReplicationServer::reapFinished() {
    const std::lock_guard lock(mMutex);
    for (auto it = mWorkers.begin(); it != mWorkers.end();) {
        if (it->done) {
            it->thread.join();
            if (it->shutdownHandle >= 0)
                ::close(it->shutdownHandle);
            it = mWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

int ReplicationServer::openConversations() const {
    const std::lock_guard lock(mMutex);
    int open = 0;
    for (const Worker& w : mWorkers)
        open += w.done ? 0 : 1;
    return open;
}

void ReplicationServer::stop() {
    if (mListenFd < 0)
        return;
    {
        const std::lock_guard lock(mMutex);
        mStopping = true;
    }
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(mWakeWrite, &byte, 1);
    if (mAcceptThread.joinable())
        mAcceptThread.join();
    ::close(mListenFd);
    ::close(mWakeRead);
    ::close(mWakeWrite);
    mListenFd = mWakeRead = mWakeWrite = -1;

    std::list<Worker> workers;
    {
        const std::lock_guard lock(mMutex);
        workers.splice(workers.end(), mWorkers);
    }
    for (Worker& w : workers)
        if (w.shutdownHandle >= 0)
            ::shutdown(w.shutdownHandle, SHUT_RDWR);
    for (Worker& w : workers) {
        w.thread.join();
        if (w.shutdownHandle >= 0)
            ::close(w.shutdownHandle);
    }
    mRequests.reset();
}
