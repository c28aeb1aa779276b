#include "platform/StopRequest.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

void RunBeforeStopEnds(void (*beforeEnd)()) {
    if (!beforeEnd)
        return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([beforeEnd, done] {
        beforeEnd();
        done->set_value();
    }).detach();
    ended.wait_for(std::chrono::seconds(30));
}
