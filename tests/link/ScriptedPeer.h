#pragma once

#include <QByteArray>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A TCP peer on an ephemeral loopback port that accepts one client, plays a script of bytes
// to it and records every byte the client sends. Steps run in order: send bytes, wait until
// the client has sent a number of bytes in all, pause, or close the connection. After the
// script it keeps recording until the client closes.
class ScriptedPeer {
public:
    ScriptedPeer() {
        mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(mListen, 1);
        socklen_t len = sizeof address;
        ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &len);
        mPort = ntohs(address.sin_port);
    }
    ~ScriptedPeer() {
        finish();
        if (mListen >= 0)
            ::close(mListen);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    ScriptedPeer& send(const QByteArray& bytes) {
        mSteps.push_back({Kind::Send, bytes, 0});
        return *this;
    }
    ScriptedPeer& sendLine(const QByteArray& line) { return send(line + "\r\n"); }
    // Waits until the client has sent this many bytes since the connection opened.
    ScriptedPeer& awaitReceived(qsizetype total) {
        mSteps.push_back({Kind::Await, {}, total});
        return *this;
    }
    ScriptedPeer& pause(int ms) {
        mSteps.push_back({Kind::Pause, {}, ms});
        return *this;
    }
    ScriptedPeer& close() {
        mSteps.push_back({Kind::Close, {}, 0});
        return *this;
    }

    void start() {
        mThread = std::thread([this] { run(); });
    }
    int port() const { return mPort; }
    QString portText() const { return QString::number(mPort); }

    // Waits for the peer to finish (the client must have closed, or the peer did) and returns
    // every byte the client sent.
    QByteArray finish() {
        if (mThread.joinable())
            mThread.join();
        return received();
    }
    QByteArray received() const {
        std::lock_guard lock(mMutex);
        return mReceived;
    }
    bool scriptCompleted() const { return mCompleted; }

private:
    enum class Kind { Send, Await, Pause, Close };
    struct Step {
        Kind kind;
        QByteArray bytes;
        qint64 number;
    };
    static constexpr int IdleLimitMs = 10000;

    // Reads what is there (waiting up to ms); false when the client closed or nothing came.
    bool readSome(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        std::lock_guard lock(mMutex);
        mReceived.append(buffer, n);
        return true;
    }
    qsizetype receivedSize() const {
        std::lock_guard lock(mMutex);
        return mReceived.size();
    }

    void run() {
        pollfd p{mListen, POLLIN, 0};
        if (::poll(&p, 1, IdleLimitMs) <= 0)
            return;
        const int fd = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        for (const Step& step : mSteps) {
            switch (step.kind) {
            case Kind::Send: {
                qsizetype sent = 0;
                while (sent < step.bytes.size()) {
                    const ssize_t n = ::send(fd, step.bytes.constData() + sent,
                                             size_t(step.bytes.size() - sent), MSG_NOSIGNAL);
                    if (n <= 0) {
                        ::close(fd);
                        return;
                    }
                    sent += n;
                }
                break;
            }
            case Kind::Await:
                while (receivedSize() < step.number)
                    if (!readSome(fd, IdleLimitMs)) {
                        ::close(fd);
                        return;
                    }
                break;
            case Kind::Pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.number));
                break;
            case Kind::Close:
                // Keep what the client sent before the close.
                while (readSome(fd, 0)) {
                }
                ::close(fd);
                mCompleted = true;
                return;
            }
        }
        mCompleted = true;
        while (readSome(fd, IdleLimitMs)) {
        }
        ::close(fd);
    }

    int mListen = -1;
    int mPort = 0;
    std::vector<Step> mSteps;
    std::thread mThread;
    mutable std::mutex mMutex;
    QByteArray mReceived;
    std::atomic<bool> mCompleted{false};
};

// A port nobody listens on: bound, never listening, so a connection is refused.
struct ClosedPort {
    ClosedPort() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t len = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
        port = QString::number(ntohs(address.sin_port));
    }
    ~ClosedPort() { ::close(fd); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int fd;
    QString port;
};
