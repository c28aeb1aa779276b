/*
 * Lets a test that needs the Firebird server find out first whether something accepts connections
 * on its port, and end early if not. The macro has to stand directly in the test body, before any
 * work with the server, because FAIL and GTEST_SKIP return from the function they are written in.
 * Only a CI variable of exactly "true" selects the failure; "1" or an unset one skips.
 */
#pragma once

#include <QString>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Whether the shared Firebird server answers on 127.0.0.1:3050.
inline bool FirebirdServerReachable() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(3050);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only the TCP connection is tried, with no login or database opened. The result is kept so
    // that the socket is closed on success and on failure alike.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Under CI a missing server is a failure; elsewhere the test is skipped with the reason.
#define REQUIRE_FIREBIRD_SERVER()                                                                  \
    do {                                                                                           \
        if (!FirebirdServerReachable()) {                                                          \
            if (qEnvironmentVariable("CI") == QStringLiteral("true"))                              \
                FAIL() << "The Firebird server on 127.0.0.1:3050 is not running";                  \
            GTEST_SKIP() << "The Firebird server on 127.0.0.1:3050 is not running "                \
                            "(scripts/start-firebird.sh starts it)";                               \
        }                                                                                          \
    } while (false)
