#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Runs a call that nothing can break once it is under way (a name lookup, a database attach)
// on a thread of its own, and waits for it or for stopped() to turn true, whichever comes
// first. On a stop the caller walks away at once: the call goes on alone, and what it brings
// when it ends is handed to `discard` on its own thread. Returns the call's result, nothing
// when stopped first; rethrows what the call threw.
template <typename T>
std::optional<T> CallAbandonably(std::function<T()> call, std::function<void(T&)> discard,
                                 const std::function<bool()>& stopped) {
    if (stopped())
        return std::nullopt;
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        bool abandoned = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    std::thread([state, call = std::move(call), discard = std::move(discard)] {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(call());
        } catch (...) {
            error = std::current_exception();
        }
        std::unique_lock lock(state->mutex);
        if (state->abandoned) {
            lock.unlock();
            if (value && discard)
                discard(*value);
            return;
        }
        state->value = std::move(value);
        state->error = error;
        state->done = true;
        lock.unlock();
        state->ended.notify_all();
    }).detach();

    // A stop is looked for at short intervals: the flags it comes from have no way to wake
    // this wait, and a person who pressed "Cancelar" does not tell 50 ms apart.
    std::unique_lock lock(state->mutex);
    while (!state->done) {
        if (stopped()) {
            state->abandoned = true;
            return std::nullopt;
        }
        state->ended.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(state->value);
}
