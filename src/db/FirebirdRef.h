#pragma once

#include "db/LibraryCalls.h"
#include "seams/Error.h"

#include <utility>

// Owns one reference to an interface of the client library: released when the owner goes or is
// reset. Calls that end the handle themselves (commit, rollback, detach, free, close) go
// through consume(), which forgets the interface only once the call succeeded, so that no path
// releases it twice or not at all.
template <typename T> class FirebirdRef {
public:
    FirebirdRef() = default;
    explicit FirebirdRef(T* handle) : mHandle(handle) {}
    ~FirebirdRef() { reset(); }
    FirebirdRef(FirebirdRef&& other) noexcept : mHandle(std::exchange(other.mHandle, nullptr)) {}
    FirebirdRef& operator=(FirebirdRef&& other) noexcept {
        if (this != &other) {
            reset();
            mHandle = std::exchange(other.mHandle, nullptr);
        }
        return *this;
    }
    FirebirdRef(const FirebirdRef&) = delete;
    FirebirdRef& operator=(const FirebirdRef&) = delete;

    T* get() const { return mHandle; }
    T* operator->() const { return mHandle; }
    explicit operator bool() const { return mHandle != nullptr; }

    // Lets the interface go without asking the server anything; the library may still end
    // what the interface held (a statement, an attachment), so it goes through the gate.
    void reset(T* handle = nullptr) {
        if (T* old = std::exchange(mHandle, handle)) {
            const LibraryCall gate;
            old->release();
        }
    }

    // Runs end(handle), a call after which the library has released the interface itself. When
    // it throws, the handle stays owned and the error goes on to the caller.
    template <typename End> void consume(End&& end) {
        if (!mHandle)
            return;
        std::forward<End>(end)(mHandle);
        mHandle = nullptr;
    }

    // consume() for a handle that must end in any case: when the call fails (the connection is
    // lost, or its owner gone, and nothing on the server can be ended any more) the interface
    // is only let go.
    template <typename End> void consumeOrLetGo(End&& end) {
        try {
            consume(std::forward<End>(end));
        } catch (const ZelmaError&) {
            reset();
        }
    }

private:
    T* mHandle = nullptr;
};
