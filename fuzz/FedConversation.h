#pragma once

// A conversation with the server whose socket reads the fuzzer's bytes, as a harness of the
// client's readers starts it.

#include "FuzzSupport.h"
#include "link/ServerConversation.h"

struct FedConversation {
    explicit FedConversation(const uint8_t* data, size_t size) : pair(FuzzBytes(data, size)) {
        link.socket().adopt(pair.takeReader());
        link.openWithoutHandshake();
        link.readTimeoutMs = 1000;
    }
    ~FedConversation() { link.socket().CloseSocket(); }
    FedConversation(const FedConversation&) = delete;
    FedConversation& operator=(const FedConversation&) = delete;

    FedSocketPair pair;
    RecordingUserInterface ui;
    ServerConversation link{ui};
};
