#include "platform/Cancellation.h"

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

// A grace hook lets a step that ends in time finish untouched, breaks one that does not once
// the grace is over, and breaks at once (after the grace) a step that starts after the request.
TEST(Cancellation, AGraceHookBreaksOnlyAStepThatOutlivesItsGrace) {
    const struct {
        const char* name;
        bool requestFirst;
        int stepMs; // how long the step runs after the request
        bool broken;
    } cases[] = {
        {"the step ends within the grace", false, 50, false},
        {"the step outlives the grace", false, 5000, true},
        {"the request came before the step", true, 5000, true},
    };
    constexpr int kGraceMs = 400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cancellation cancel;
        if (c.requestFirst)
            cancel.request();
        std::atomic<bool> broken{false};
        QElapsedTimer stepTime;
        {
            const Cancellation::GraceHook hook(&cancel, kGraceMs, [&] { broken = true; });
            if (!c.requestFirst)
                cancel.request();
            stepTime.start();
            while (!broken && stepTime.elapsed() < c.stepMs)
                QThread::msleep(5);
        }
        // Nothing reaches a step that has ended, however long after.
        QThread::msleep(2 * kGraceMs);
        EXPECT_EQ(broken.load(), c.broken);
        if (c.broken) {
            EXPECT_GE(stepTime.elapsed(), kGraceMs - 20);
            EXPECT_LT(stepTime.elapsed(), c.stepMs);
        }
    }
}

// A person pressing "Cancelar" again and again (or a program's stop loop asking on every turn)
// breaks each wait once: the hooks hear the first request only, and a grace hook starts one
// grace, not one per request.
TEST(Cancellation, RepeatedRequestsBreakEachWaitOnce) {
    constexpr int kGraceMs = 200;
    Cancellation cancel;
    std::atomic<int> hookCalls{0};
    std::atomic<int> graceCalls{0};
    {
        const Cancellation::Hook hook(&cancel, [&] { ++hookCalls; });
        const Cancellation::GraceHook grace(&cancel, kGraceMs, [&] { ++graceCalls; });
        for (int i = 0; i < 20; ++i)
            cancel.request();
        QThread::msleep(3 * kGraceMs);
    }
    EXPECT_EQ(hookCalls.load(), 1);
    EXPECT_EQ(graceCalls.load(), 1);
    // A new command starts unrequested, and its first request is heard again.
    cancel.reset();
    const Cancellation::Hook again(&cancel, [&] { ++hookCalls; });
    cancel.request();
    cancel.request();
    EXPECT_EQ(hookCalls.load(), 2);
}
