#pragma once

// Shared pieces of the fuzz harnesses: a user interface that keeps the boxes it was asked to
// show, a socket end fed with the fuzzer's bytes, and a crash on a broken property.

#include "link/TcpSocket.h"
#include "seams/UserInterface.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

// A property that every input must keep; libFuzzer saves the input that breaks it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// Records every message box; answers OK.
class RecordingUserInterface : public UserInterface {
public:
    struct Box {
        QString text;
        QString caption;
        unsigned flags;
    };
    int messageBox(const QString& text, const QString& caption, unsigned flags) override {
        boxes.append({text, caption, flags});
        return ButtonId::Ok;
    }
    void setWaitCursor(bool) override {}

    QList<Box> boxes;
};

inline QByteArray FuzzBytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// One end of a connected pair of stream sockets that already holds the given bytes, and
// then the end of the stream: reads never wait for more. What the reading side sends back
// lands in the other end, which stays open so that sends succeed.
class FedSocketPair {
public:
    explicit FedSocketPair(const QByteArray& bytes) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            std::abort();
        mReader = fds[0];
        mFeeder = fds[1];
        // The whole input must fit in the socket's buffer, since nothing reads concurrently.
        const int room = int(bytes.size()) + 64 * 1024;
        ::setsockopt(mFeeder, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        ::setsockopt(mReader, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        ::setsockopt(mFeeder, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(mFeeder, bytes.constData() + sent, size_t(bytes.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                std::abort(); // the harness's own limits are wrong, not the code under test
            sent += n;
        }
        ::shutdown(mFeeder, SHUT_WR);
    }
    ~FedSocketPair() {
        ::close(mFeeder);
        // The reading end belongs to the TcpSocket that adopted it.
    }
    FedSocketPair(const FedSocketPair&) = delete;
    FedSocketPair& operator=(const FedSocketPair&) = delete;

    // Hands the reading end to a socket; call once.
    int takeReader() { return mReader; }

private:
    int mReader = -1;
    int mFeeder = -1;
};

// The number format the tests pin as well: "." for decimals, "," for groups.
inline void PinFuzzLocale() {
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Mexico));
}
