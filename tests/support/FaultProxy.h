#pragma once

#include <QByteArray>
#include <QList>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Writes all of the bytes to a socket; false when the other end has gone.
inline bool SendAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

inline bool SendAll(int fd, const QByteArray& bytes) {
    return SendAll(fd, bytes.constData(), bytes.size());
}

// A loopback relay between the tool and a real peer that breaks a conversation at a chosen
// byte. It forwards both ways and watches one direction; when the watched bytes reach the
// trigger it runs an action (kill the peer, stop the database server) and then goes on as
// the plan says. Connections are served one at a time, as the tool makes them; a connection
// without a plan is relayed untouched.
class FaultProxy {
public:
    enum class Watch { ToolBytes, PeerBytes };
    enum class Then {
        Forward, // keep relaying; what the peer does now reaches the tool
        Cut,     // drop the peer's bytes past the trigger and close the tool's connection
        Play,    // drop the peer, play() talks to the tool until it closes
        Reset    // drop the peer and reset the tool's connection: its next write fails
    };
    struct Plan {
        Watch watch = Watch::ToolBytes;
        QByteArray pattern;  // the trigger is the end of its n-th occurrence ...
        int occurrence = 1;  // ... counted from 1
        qsizetype extra = 0; // ... plus this many bytes (peer bytes only)
        std::function<void()> action;
        Then then = Then::Forward;
        // Talks to the tool; returns whether the connection's end follows (else silence).
        std::function<bool(int toolFd)> play;
    };

    explicit FaultProxy(int peerPort) : mPeerPort(peerPort) {
        mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        ::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(mListen, 4);
        socklen_t len = sizeof address;
        ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &len);
        mPort = ntohs(address.sin_port);
        ::pipe2(mWake, O_CLOEXEC);
        mThread = std::thread([this] { serve(); });
    }
    ~FaultProxy() {
        mStopping = true;
        const char byte = 0;
        (void)!::write(mWake[1], &byte, 1);
        mThread.join();
        if (mListen >= 0)
            ::close(mListen);
        ::close(mWake[0]);
        ::close(mWake[1]);
    }
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int port() const { return mPort; }
    // Where the next connections are relayed to.
    void setPeerPort(int port) { mPeerPort = port; }
    void addPlan(Plan plan) {
        std::lock_guard lock(mMutex);
        mPlans.push_back(std::move(plan));
    }
    // What the tool sent on each connection so far.
    QList<QByteArray> toolBytes() const {
        std::lock_guard lock(mMutex);
        return mToolBytes;
    }
    QByteArray lastToolBytes() const {
        std::lock_guard lock(mMutex);
        return mToolBytes.isEmpty() ? QByteArray() : mToolBytes.last();
    }
    // Waits until every connection accepted so far has ended on both sides.
    bool waitIdle(int timeoutMs = 5000) {
        std::unique_lock lock(mMutex);
        return mIdle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return mFinished == mToolBytes.size(); });
    }
    bool triggered() const { return mTriggered; }
    // Closes the listening socket, so that later connections are refused as by a port nobody
    // listens on. Only from a plan's action, which runs on the relay's own thread.
    void stopListening() {
        if (mListen >= 0)
            ::close(mListen);
        mListen = -1;
    }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(port));
        return address;
    }

    // Waits for a readable descriptor among the two (or the stop request); -1 on stop.
    int waitEither(int a, int b) {
        pollfd p[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {mWake[0], POLLIN, 0}};
        for (;;) {
            const int n = ::poll(p, b >= 0 ? 3 : 2, 200);
            if (mStopping || (n > 0 && (p[2].revents & POLLIN)))
                return -1;
            if (n > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)))
                return a;
            if (n > 0 && b >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)))
                return b;
        }
    }

    void serve() {
        for (;;) {
            const int ready = waitEither(mListen, -1);
            if (ready < 0)
                return;
            const int tool = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (tool < 0)
                continue;
            Plan plan;
            bool planned = false;
            {
                std::lock_guard lock(mMutex);
                mToolBytes.append(QByteArray());
                if (!mPlans.empty()) {
                    plan = std::move(mPlans.front());
                    mPlans.pop_front();
                    planned = true;
                }
            }
            relay(tool, planned ? &plan : nullptr);
            ::close(tool);
            {
                std::lock_guard lock(mMutex);
                ++mFinished;
            }
            mIdle.notify_all();
        }
    }

    void recordTool(const char* data, qsizetype size) {
        std::lock_guard lock(mMutex);
        mToolBytes.last().append(data, size);
    }

    // Where the trigger falls in the watched stream, or -1 while it has not arrived.
    static qsizetype triggerAt(const QByteArray& stream, const Plan& plan) {
        qsizetype from = 0;
        qsizetype at = -1;
        for (int i = 0; i < plan.occurrence; ++i) {
            at = stream.indexOf(plan.pattern, from);
            if (at < 0)
                return -1;
            from = at + plan.pattern.size();
        }
        const qsizetype end = from + plan.extra;
        return end <= stream.size() ? end : -1;
    }

    void relay(int tool, Plan* plan) {
        const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(mPeerPort);
        if (::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(peer);
            return;
        }
        QByteArray watched; // the watched direction so far
        bool armed = plan != nullptr;
        bool toolOpen = true;
        bool peerOpen = true;
        char buffer[65536];
        while (toolOpen) {
            const int from = waitEither(tool, peerOpen ? peer : -1);
            if (from < 0)
                break;
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            const bool fromTool = from == tool;
            if (n <= 0) {
                // One side closed: pass the end on to the other.
                if (fromTool) {
                    toolOpen = false;
                    ::shutdown(peer, SHUT_WR);
                    continue;
                }
                peerOpen = false;
                ::shutdown(tool, SHUT_WR);
                continue;
            }
            if (fromTool)
                recordTool(buffer, n);
            qsizetype pass = n;
            bool fire = false;
            if (armed && fromTool == (plan->watch == Watch::ToolBytes)) {
                const qsizetype before = watched.size();
                watched.append(buffer, n);
                const qsizetype at = triggerAt(watched, *plan);
                if (at >= 0) {
                    fire = true;
                    // The tool's triggering bytes go on only after the action.
                    pass = fromTool ? n : at - before;
                }
            }
            if (!fire) {
                SendAll(fromTool ? peer : tool, buffer, pass);
                continue;
            }
            armed = false;
            if (!fromTool)
                SendAll(tool, buffer, pass);
            if (plan->action)
                plan->action();
            mTriggered = true;
            if (plan->then == Then::Forward) {
                if (fromTool)
                    SendAll(peer, buffer, n);
                continue;
            }
            ::close(peer);
            if (plan->then == Then::Reset) {
                // Closed with no linger time, the connection ends with a reset.
                const linger abort{1, 0};
                ::setsockopt(tool, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                return;
            }
            if (plan->then != Then::Play || !plan->play || plan->play(tool))
                ::shutdown(tool, SHUT_WR);
            drainTool(tool, buffer, sizeof buffer);
            return;
        }
        ::close(peer);
    }

    // After the peer's end: record what the tool still sends until it closes.
    void drainTool(int tool, char* buffer, size_t size) {
        for (;;) {
            if (waitEither(tool, -1) < 0)
                return;
            const ssize_t m = ::recv(tool, buffer, size, 0);
            if (m <= 0)
                return;
            recordTool(buffer, m);
        }
    }

    std::atomic<int> mPeerPort;
    int mListen = -1;
    int mPort = 0;
    int mWake[2] = {-1, -1};
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mTriggered{false};
    std::thread mThread;
    mutable std::mutex mMutex;
    std::deque<Plan> mPlans;
    QList<QByteArray> mToolBytes;
    qsizetype mFinished = 0;
    std::condition_variable mIdle;
};
