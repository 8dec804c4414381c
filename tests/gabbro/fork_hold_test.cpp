// Locks held still across a fork: the forking thread takes every registered
// lock, whatever other threads hold or wait for, and the child finds them
// free.
#include "fork_hold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using lumeter_test::run_bounded;

void pause() { std::this_thread::sleep_for(std::chrono::microseconds(300)); }

// Forks one child after another while other threads take two registered
// locks, nested, in either order, or hold one for a while; each child takes
// both. Runs in a child of its own, so that a fork that never returns ends
// as "hangs".
TEST(ForkHold, AForkWaitsForEveryLockWhateverOrderOthersTakeThemIn) {
    const struct {
        const char* what;
        bool first_outer;   // a thread takes first, then second
        bool second_outer;  // a thread takes second, then first
        bool first_alone;   // a thread holds first alone
        bool shared;        // a thread holds second shared
    } rows[] = {
        {"first, then second", true, false, false, false},
        {"second, then first", false, true, false, false},
        {"second, then first, and first alone", false, true, true, false},
        {"second shared", true, false, false, true},
    };
    for (const auto& row : rows) {
        const std::string outcome = run_bounded(
            [&] {
                std::mutex first;
                std::shared_mutex second;
                std::atomic<bool> stop{false};
                const auto nested = [&](auto& outer, auto& inner) {
                    while (!stop) {
                        std::lock_guard<std::decay_t<decltype(outer)>> a(outer);
                        pause();
                        std::lock_guard<std::decay_t<decltype(inner)>> b(inner);
                        pause();
                    }
                };
                vek::fork_hold<std::mutex> hold_first(first);
                vek::fork_hold<std::shared_mutex> hold_second(second);
                std::vector<std::thread> threads;
                if (row.first_outer) threads.emplace_back([&] { nested(first, second); });
                if (row.second_outer) threads.emplace_back([&] { nested(second, first); });
                if (row.first_alone)
                    threads.emplace_back([&] {
                        while (!stop) {
                            std::lock_guard<std::mutex> a(first);
                            pause();
                        }
                    });
                if (row.shared)
                    threads.emplace_back([&] {
                        // With pauses between: a reader that never lets go
                        // keeps every writer out, the fork as well.
                        while (!stop) {
                            {
                                std::shared_lock<std::shared_mutex> reading(second);
                                pause();
                            }
                            pause();
                        }
                    });
                int failed = 0;
                for (int run = 0; run < 20; ++run) {
                    const std::string child = run_bounded(
                        [&] {
                            std::lock_guard<std::mutex> a(first);
                            std::lock_guard<std::shared_mutex> b(second);
                            return 0;
                        },
                        3);
                    if (child != "ok") ++failed;
                }
                stop = true;
                for (std::thread& t : threads) t.join();
                return failed;
            },
            60);
        EXPECT_EQ(outcome, "ok") << row.what;
    }
}

// What a hold is given to run in the child runs there, with its lock taken,
// and never in the parent.
TEST(ForkHold, TheChildsOwnStepRunsInTheChildOnly) {
    std::mutex lock;
    bool afresh = false;
    bool locked_meanwhile = false;
    vek::fork_hold<std::mutex> hold(lock, [&] {
        afresh = true;
        locked_meanwhile = !lock.try_lock();
        if (!locked_meanwhile) lock.unlock();
    });
    EXPECT_EQ(run_bounded([&] { return afresh && locked_meanwhile && lock.try_lock() ? 0 : 1; }, 5), "ok");
    EXPECT_FALSE(afresh);
}

// A hold that is gone no longer takes its lock: a thread that forks while it
// holds a lock whose hold is gone goes on.
TEST(ForkHold, ALockWhoseHoldIsGoneIsNotTaken) {
    const std::string outcome = run_bounded(
        [] {
            std::mutex lock;
            { vek::fork_hold<std::mutex> hold(lock); }
            std::lock_guard<std::mutex> mine(lock);
            return run_bounded([] { return 0; }, 3) == "ok" ? 0 : 1;
        },
        10);
    EXPECT_EQ(outcome, "ok");
}

// A thread that forks while it holds a lock it marked as its own (a plug-in
// that starts a process while it is being loaded) goes on, and so does the
// child, which finds the other locks free; a thread that waits for that lock
// while it holds another one, or that forks meanwhile and so waits for that
// lock, does not stop the fork for good.
TEST(ForkHold, AThreadThatForksWhileItHoldsALockOfItsOwnGoesOn) {
    const struct {
        const char* what;
        bool waiter;  // another thread holds second and waits for own
        bool forker;  // another thread forks and waits for own
    } rows[] = {{"no other thread", false, false},
                {"a thread waits for it holding another lock", true, false},
                {"a thread forks meanwhile", false, true}};
    for (const auto& row : rows) {
        const std::string outcome = run_bounded(
            [&] {
                std::mutex own;
                std::mutex second;
                vek::fork_hold<std::mutex> hold_own(own);
                vek::fork_hold<std::mutex> hold_second(second);
                std::atomic<bool> waiting{false};
                std::thread waiter;
                std::thread forker;
                std::string forker_child;
                std::string child;
                {
                    std::lock_guard<std::mutex> mine(own);
                    vek::fork_holds::taken_here marked(&own);
                    if (row.waiter) {
                        waiter = std::thread([&] {
                            std::lock_guard<std::mutex> a(second);
                            waiting = true;
                            std::lock_guard<std::mutex> b(own);
                        });
                        while (!waiting) pause();
                    }
                    if (row.forker) {
                        forker = std::thread([&] {
                            waiting = true;
                            forker_child = run_bounded([] { return 0; }, 5);
                        });
                        while (!waiting) pause();
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                    child = run_bounded(
                        [&] {
                            if (row.waiter || row.forker) return 0;
                            if (!second.try_lock()) return 1;
                            second.unlock();
                            return 0;
                        },
                        5);
                }
                if (waiter.joinable()) waiter.join();
                if (forker.joinable()) forker.join();
                return child == "ok" && (!row.forker || forker_child == "ok") ? 0 : 1;
            },
            20);
        EXPECT_EQ(outcome, "ok") << row.what;
    }
}

}  // namespace
