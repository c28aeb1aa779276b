#pragma once

// Address handling both socket implementations share; for them only.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <atomic>
#include <string>
#include <vector>

// The addresses the resolver found, IPv4 ones first, each family in the resolver's order.
std::vector<const addrinfo*> ConnectOrder(const addrinfo* found);
// The TCP addresses of host and port (its own, in the system's part), to be let go with
// freeaddrinfo; the Windows Sockets code of the failure. Blocks as long as the resolver does.
int LookUpAddresses(const std::string& host, const std::string& port, addrinfo*& found);
// As LookUpAddresses; when stop is given, the wait is given up soon after it is set
// (Interrupted): the lookup goes on alone, and what it finds is let go when it ends.
int ResolveAddresses(const std::string& host, const std::string& port, addrinfo*& found,
                     const std::atomic<bool>* stop = nullptr);
// The found addresses in ConnectOrder, as SocketAddressText writes them.
std::vector<std::string> AddressTexts(const addrinfo* found);
// "address:port"; only the port for a family other than IPv4 and IPv6.
std::string SocketAddressText(const sockaddr_storage& address);
