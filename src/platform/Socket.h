#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// TCP sockets of the system, blocking, in plain types so that the Windows side can be tested
// on its own. Every call that can fail returns a Windows Sockets error code, 0 on success: on
// Windows WSAGetLastError's own, elsewhere the errno mapped to the code Windows gives for the
// same fault, so that the user reads the same text on every platform.
using SocketHandle = std::intptr_t; // a descriptor, or a SOCKET on Windows
constexpr SocketHandle InvalidSocket = -1;

// Windows Sockets error codes the tool reports or acts on.
namespace WsaError {
constexpr int Interrupted = 10004;
constexpr int BadDescriptor = 10009;
constexpr int AccessDenied = 10013;
constexpr int Fault = 10014;
constexpr int InvalidArgument = 10022;
constexpr int TooManyFiles = 10024;
constexpr int WouldBlock = 10035;
constexpr int InProgress = 10036;
constexpr int MessageTooLong = 10040;
constexpr int ConnectionAborted = 10053;
constexpr int ConnectionReset = 10054;
constexpr int NoBufferSpace = 10055;
constexpr int NotConnected = 10057;
constexpr int TimedOut = 10060;
constexpr int ConnectionRefused = 10061;
constexpr int HostUnreachable = 10065;
constexpr int HostNotFound = 11001;
constexpr int TryAgain = 11002;
constexpr int NoRecovery = 11003;
constexpr int NoData = 11004;
} // namespace WsaError

// Resolves host and port (IPv4 addresses first) and connects, blocking as long as the
// system's connect does. Small writes go out at once (no Nagle delay). When stop is given, the
// waits for the resolver and for the connection give up soon after it is set, with Interrupted.
int SocketConnect(const std::string& host, const std::string& port, SocketHandle& connected,
                  const std::atomic<bool>* stop = nullptr);
// The addresses SocketConnect would try for host and port, in its order, each as
// "address:port"; returns the resolver's failure as SocketConnect does. The resolver's wait is
// given up as SocketConnect's is when stop is set.
int SocketResolve(const std::string& host, const std::string& port,
                  std::vector<std::string>& addresses, const std::atomic<bool>* stop = nullptr);
// Whether text is an IPv4 address in dotted decimal.
bool IsIPv4Address(const std::string& text);
// Listens on an IPv4 address and port (0: any free port); boundPort is the one taken.
int SocketListen(const std::string& ipv4Address, int port, SocketHandle& listening, int& boundPort);
int SocketAccept(SocketHandle listening, SocketHandle& client);
// Two connected sockets of this process.
int SocketPair(SocketHandle& first, SocketHandle& second);

// Sends all of it.
int SocketSend(SocketHandle socket, const char* data, std::size_t size);
// Receives what is there, up to size bytes, into received; 0 bytes with code 0 is the peer's
// orderly close.
int SocketReceive(SocketHandle socket, char* into, std::size_t size, std::size_t& received);
// Waits until data (or a close or error that a receive will tell) is there; TimedOut when
// timeoutMs passes first (a negative time-out waits for ever).
int SocketWaitReadable(SocketHandle socket, int timeoutMs);
// Waits until one of the sockets is readable and sets its index.
int SocketWaitAnyReadable(const SocketHandle* sockets, int count, int& ready);

// A second handle of the same connection: shutting it down breaks the waits of the first.
SocketHandle SocketDuplicate(SocketHandle socket);
// Ends both directions; waiting calls on the socket return.
void SocketShutdown(SocketHandle socket);
void SocketClose(SocketHandle socket);
// "address:port" of the connected peer, empty when it cannot be told.
std::string SocketPeerAddress(SocketHandle socket);
