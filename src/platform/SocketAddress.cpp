/*
 * Turns a host and port into an ordered list of addresses and writes addresses as text.
 * SocketResolve runs the whole chain: ResolveAddresses gets the resolver's list, AddressTexts
 * orders it through ConnectOrder and formats each entry, and the list is then freed. What
 * ConnectOrder returns points into that list, so the list must outlive it.
 */
#include "platform/SocketAddress.h"

#include "platform/AbandonableCall.h"
#include "platform/Socket.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <algorithm>

std::vector<const addrinfo*> ConnectOrder(const addrinfo* found) {
    std::vector<const addrinfo*> candidates;
    for (const addrinfo* a = found; a; a = a->ai_next)
        candidates.push_back(a);
    // Stable, so that neither family is reshuffled: v6a, v4a, v6b, v4b becomes v4a, v4b, v6a, v6b.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const addrinfo* a) { return a->ai_family == AF_INET; });
    return candidates;
}

std::vector<std::string> AddressTexts(const addrinfo* found) {
    std::vector<std::string> texts;
    for (const addrinfo* a : ConnectOrder(found)) {
        // Zeroed storage large enough for either family; the copy is capped at its size, so a
        // longer ai_addrlen cannot run past it.
        sockaddr_storage address{};
        std::copy_n(reinterpret_cast<const char*>(a->ai_addr),
                    std::min<std::size_t>(a->ai_addrlen, sizeof address),
                    reinterpret_cast<char*>(&address));
        texts.push_back(SocketAddressText(address));
    }
    return texts;
}

std::string SocketAddressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
    }
    // IPv6 gets no brackets, so ::1 with port 80 reads ::1:80; any other family gives :0.
    return std::string(text) + ':' + std::to_string(port);
}

int ResolveAddresses(const std::string& host, const std::string& port, addrinfo*& found,
                     const std::atomic<bool>* stop) {
    found = nullptr;
    // An address written out asks no name server: nothing to wait for, so no thread of its own.
    if (!stop || IsIPv4Address(host))
        return LookUpAddresses(host, port, found);
    struct Lookup {
        int code = 0;
        addrinfo* found = nullptr;
    };
    // The lookup may outlive this call, so it holds its own copies of host and port, and the
    // second function frees a list that arrives too late.
    const std::optional<Lookup> lookup = CallAbandonably<Lookup>(
        [host, port] {
            Lookup result;
            result.code = LookUpAddresses(host, port, result.found);
            return result;
        },
        [](Lookup& late) {
            if (late.found)
                ::freeaddrinfo(late.found);
        },
        [stop] { return stop->load(); });
    if (!lookup)
        return WsaError::Interrupted;
    found = lookup->found;
    return lookup->code;
}

int SocketResolve(const std::string& host, const std::string& port,
                  std::vector<std::string>& addresses, const std::atomic<bool>* stop) {
    addresses.clear();
    addrinfo* found = nullptr;
    if (const int code = ResolveAddresses(host, port, found, stop))
        return code;
    addresses = AddressTexts(found);
    ::freeaddrinfo(found);
    return 0;
}
