/*
 * Tests the thread primitives from vek_threads.h (events, wait_any, a re-entrant mutex, threads),
 * the message formatter, and worker_thread, which runs one vek_operation at a time. The test
 * thread drives a worker with scripted or polling operations. It then waits on done_event, bounded
 * by long_wait_ms, before checking state, so each expectation sees a finished job. Abort requests
 * go through the worker's abort_event, and operations poll it from the channel. The worker also
 * clears and restores a process-wide "interactive" byte, read back through shared_object.
 */
#include "vek_threads.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "test_support.h"
#include "typed_shared_object.h"
#include "vek_system_error.h"

namespace {

// Used as the timeout of every wait that should succeed quickly, so a deadlock becomes a failed
// assertion after ten seconds instead of a hung test run.
constexpr unsigned long_wait_ms = 10000;  // only reached when something is broken

// An operation whose run is given by the test.
struct scripted_operation : vek_operation {
    // The body receives the operation itself, so it can call set_done or set_failed. It also
    // receives the channel, through which it reaches the worker and its abort event.
    std::function<void(scripted_operation&, message_channel&)> body;
    explicit scripted_operation(std::function<void(scripted_operation&, message_channel&)> b) : body(std::move(b)) {}
    void run(message_channel& channel) override { body(*this, channel); }
};

// A zero timeout makes this a non-blocking poll: it returns true only if the abort event is
// already signalled.
bool abort_requested(message_channel& channel) { return channel.worker->abort_event().wait(0); }

// Polls the abort request as the program's operations do, until released.
// Ends done when released, failed when asked to stop.
struct polling_operation : vek_operation {
    // Both events are built with false, which the ManualResetStaysUntilReset test shows is
    // manual-reset. A set stays visible to every later wait, so the test may wait on started at
    // any time after the run begins.
    win_event started{false};
    win_event release{false};
    // Atomic because the worker thread increments it while the test thread reads it to learn that
    // the loop is really running.
    std::atomic<int> polls{0};
    void run(message_channel& channel) override {
        started.set();
        for (;;) {
            ++polls;
            // Abort is checked before release in each pass, so an abort wins even when release is
            // already set.
            if (abort_requested(channel)) {
                set_failed();
                return;
            }
            // The 1 ms wait paces the loop, so it sleeps between polls instead of spinning.
            if (release.wait(1)) {
                set_done();
                return;
            }
        }
    }
};

// Returns -1 when get() yields null, so a missing object never matches the 0 or 1 the tests look
// for.
char interactive_value() {
    shared_object<interactive_byte> probe("interactive", false);
    return probe.get() ? probe.get()->load() : -1;
}

// The flag is set back after done_event: give the worker a moment.
bool interactive_becomes(char value) {
    // Up to 5000 polls of 1 ms each, about five seconds before giving up.
    for (int i = 0; i < 5000; ++i) {
        if (interactive_value() == value) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// ------------------------------------------------------------ events, waits

TEST(WinEvent, AutoResetIsTakenByOneWait) {
    // true builds an auto-reset event: one successful wait consumes the signal, so the third wait
    // finds it cleared.
    win_event e(true);
    EXPECT_FALSE(e.wait(0));
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));
}

TEST(WinEvent, ManualResetStaysUntilReset) {
    win_event e(false);
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(0));
    e.reset();
    EXPECT_FALSE(e.wait(0));
}

TEST(WinEvent, TimedWaitWaitsAtLeastItsTime) {
    // Only the lower bound is checked, because scheduling may make the wait return late but it
    // must never return early.
    win_event e(true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(WinEvent, SetFromAnotherThreadWakesAnEndlessWait) {
    win_event e(true);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        e.set();
    });
    // The setter sleeps 20 ms first, so the main thread is already blocked in the endless wait
    // when the event is set.
    EXPECT_TRUE(e.wait(win_handle::infinite));
    setter.join();
}

TEST(WaitAny, ReturnsTheFirstSignalledAndTakesOnlyIt) {
    // wait_any returns 0 on timeout, otherwise the 1-based position of the first signalled handle.
    // With b and c set, the first call returns 2 and takes only b, so the next returns 3. The last
    // call then times out after 5 ms with 0.
    win_event a(true), b(true), c(true);
    win_handle* handles[] = {&a, &b, &c};
    EXPECT_EQ(wait_any(0, false, handles, 3), 0);
    b.set();
    c.set();
    EXPECT_EQ(wait_any(0, false, handles, 3), 2);
    EXPECT_EQ(wait_any(0, false, handles, 3), 3);
    EXPECT_EQ(wait_any(5, false, handles, 3), 0);
}

TEST(WaitAny, WaitAllTakesAllAtOnce) {
    // With wait_all, a partial set returns 0 and consumes nothing. When both are set, the call
    // returns 1 and resets both auto-reset events together.
    win_event a(true), b(true);
    win_handle* handles[] = {&a, &b};
    a.set();
    EXPECT_EQ(wait_any(0, true, handles, 2), 0);
    EXPECT_TRUE(a.wait(0)) << "a partial wait_all takes nothing";
    a.set();
    b.set();
    EXPECT_EQ(wait_any(0, true, handles, 2), 1);
    EXPECT_FALSE(a.wait(0));
    EXPECT_FALSE(b.wait(0));
}

TEST(WinMutex, OwnerMayLockAgainOthersWait) {
    // The owner locks twice and must unlock twice before another thread can take the mutex.
    // abandon lets a thread give it up without unlocking, after which the main thread can lock it
    // again.
    win_mutex m;
    ASSERT_TRUE(m.lock(0));
    ASSERT_TRUE(m.lock(0));
    bool other_got_it = true;
    std::thread([&] { other_got_it = m.lock(0); }).join();
    EXPECT_FALSE(other_got_it);
    m.unlock();
    std::thread([&] { other_got_it = m.lock(0); }).join();
    EXPECT_FALSE(other_got_it) << "still locked once";
    m.unlock();
    std::thread([&] {
        other_got_it = m.lock(0);
        m.abandon();
    }).join();
    EXPECT_TRUE(other_got_it);
    EXPECT_TRUE(m.lock(0)) << "an abandoned mutex can be taken";
    m.unlock();
}

TEST(WinThread, WaitSucceedsOnceTheEntryReturned) {
    win_event release(false);
    // The entry returns 0 only if release is set within long_wait_ms. wait(0) on the thread is
    // false while the entry is still blocked.
    win_thread t([](void* arg) -> unsigned { return static_cast<win_event*>(arg)->wait(long_wait_ms) ? 0u : 1u; },
                 &release);
    t.start();
    EXPECT_FALSE(t.wait(0));
    release.set();
    EXPECT_TRUE(t.wait(long_wait_ms));
    t.join();
}

// Every failure of a handle call is a SystemError of unit "vek_threads" at
// its fixed line, with the system's error number.
TEST(HandleFailures, RaiseSystemErrorsAtTheirLines) {
    // Each row pairs a call that must throw with the position, message and errno the resulting
    // SystemError must carry.
    struct row {
        const char* what;
        std::function<void()> call;
        int line;
        const char* message;
        int code;
    };
    // Returns a freshly closed event. The shared_ptr keeps it alive for the call made on it.
    auto closed_event = [] {
        auto e = std::make_shared<win_event>(true);
        e->close();
        return e;
    };
    const row rows[] = {
        {"wait on a closed event", [&] { closed_event()->wait(0); }, 33, "Error in WaitForSingleObject", EBADF},
        {"lock of a closed mutex",
         [] {
             win_mutex m;
             m.close();
             m.lock(0);
         },
         33, "Error in WaitForSingleObject", EBADF},
        {"wait_any on no handle", [] { wait_any(0, false, nullptr, 0); }, 67, "Error in WaitForMultipleObjects", EINVAL},
        {"wait_any on 65 handles",
         [] {
             win_event e(true);
             // 65 pointers to the same event; the count alone is expected to be rejected with
             // EINVAL, as an empty list is.
             std::vector<win_handle*> many(65, &e);
             wait_any(0, false, many.data(), 65);
         },
         67, "Error in WaitForMultipleObjects", EINVAL},
        {"wait_any on a closed event",
         [&] {
             auto e = closed_event();
             win_handle* h[] = {e.get()};
             wait_any(0, false, h, 1);
         },
         67, "Error in WaitForMultipleObjects", EBADF},
        {"unlock without owning",
         [] {
             win_mutex m;
             m.unlock();
         },
         89, "Error in ReleaseMutex", EPERM},
        {"unlock of another thread's lock",
         [] {
             win_mutex m;
             // The helper thread takes the lock and ends, so the main thread never owns it and its
             // unlock must fail with EPERM.
             std::thread([&] { m.lock(0); }).join();
             m.unlock();
         },
         89, "Error in ReleaseMutex", EPERM},
        {"set of a closed event", [&] { closed_event()->set(); }, 123, "Error in SetEvent", EBADF},
        {"reset of a closed event", [&] { closed_event()->reset(); }, 129, "Error in ResetEvent", EBADF},
    };
    // ADD_FAILURE is reached only when a call returns normally. Any exception other than
    // vek::SystemError escapes the loop and fails the test.
    for (const row& r : rows) {
        try {
            r.call();
            ADD_FAILURE() << r.what << ": nothing raised";
        } catch (const vek::SystemError& e) {
            EXPECT_STREQ(e.file, "vek_threads") << r.what;
            EXPECT_EQ(e.line, r.line) << r.what;
            EXPECT_STREQ(e.msg, r.message) << r.what;
            EXPECT_EQ(e.code, r.code) << r.what;
        }
    }
}

// ----------------------------------------------------------------- progress

TEST(FormatMessage, KeepsAtMost127BytesAndSignals) {
    win_event event(true);
    message_channel channel;
    // message_event is assigned by hand, since format_message signals whatever event the channel
    // points at.
    channel.message_event = &event;
    const std::string long_text(300, 'x');
    // 300 characters are cut to the 127 that fit before the terminating NUL in channel.text, and
    // the returned pointer is that buffer itself.
    const char* text = format_message(channel, "%s", long_text.c_str());
    EXPECT_EQ(text, channel.text);
    EXPECT_EQ(std::string(text), std::string(127, 'x'));
    EXPECT_EQ(channel.text[127], '\0');
    EXPECT_TRUE(event.wait(0));
    EXPECT_EQ(channel.last_text(), std::string(127, 'x'));
}

// Conversions other than %s come out as printf makes them; string
// arguments are escaped for rich text while the format's markup stays.
TEST(FormatMessage, FormatsLikePrintfAndEscapesStrings) {
    message_channel channel;
    // Each call overwrites channel.text, so the result is copied into a std::string at once,
    // before the next row formats.
    auto f = [&](auto... args) { return std::string(format_message(channel, args...)); };
    char expected[128];
    struct row {
        std::string actual;
        std::string expected;
    };
    // The expected %g text comes from snprintf itself, so the row checks agreement with printf
    // rather than a hand-written rendering.
    std::snprintf(expected, sizeof expected, "P:%g T:%g", 101325.0, 293.15);
    // Rows 2 to 3 show that only argument text is escaped, never markup in the format. In the %.3s
    // row, precision cuts "<<<<" to three characters before each is escaped.
    const row rows[] = {
        {f("loading file:%s", "/data/run 1/a.tif"), "loading file:/data/run 1/a.tif"},
        {f("loading file:%s", "a<b>&\"c\".tif"), "loading file:a&lt;b&gt;&amp;&quot;c&quot;.tif"},
        {f("<b>failed loading file:%s<b>", "<img src=x>"), "<b>failed loading file:&lt;img src=x&gt;<b>"},
        {f("P:%g T:%g", 101325.0, 293.15), expected},
        {f("can'c calculate image:%d ratio, check ROI!", 3), "can'c calculate image:3 ratio, check ROI!"},
        {f("%5.2f|%-4d|%x|%lu|%lld|%zu|%%|%c|%e", 3.14159, 7, 255u, 9ul, -5ll, size_t(12), 'q', 1.5),
         " 3.14|7   |ff|9|-5|12|%|q|1.500000e+00"},
        {f("%*d|%.*s|%-3s|", 4, 7, 3, "abcdef", "z"), "   7|abc|z  |"},
        {f("%.3s", "<<<<"), "&lt;&lt;&lt;"},
        {f("%c", '<'), "&lt;"},
        {format_message(channel, "no arguments"), "no arguments"},
    };
    for (const row& r : rows) EXPECT_EQ(r.actual, r.expected);
}

// Every length modifier takes its own argument type: a wrong one would shift
// every later argument.
TEST(FormatMessage, LengthModifiersMatchPrintf) {
    message_channel channel;
    // Comparing with snprintf on identical arguments exposes a wrong argument size, which would
    // garble that field and every one after it.
    auto check = [&](const char* format, auto... args) {
        char expected[128];
        std::snprintf(expected, sizeof expected, format, args...);
        EXPECT_EQ(std::string(format_message(channel, format, args...)), expected) << format;
    };
    check("%hhd|%hd|%d|%ld|%lld|%jd|%zd|%td|%i", (signed char)-3, (short)-300, -70000, -8000000000L,
          -9000000000LL, intmax_t(-5), std::make_signed_t<size_t>(-6), ptrdiff_t(-7), 8);
    check("%hhu|%hu|%u|%lu|%llu|%ju|%zu|%tx|%o|%X|%#x", (unsigned char)250, (unsigned short)65000, 4000000000u,
          18000000000000000000ul, 18000000000000000001ull, uintmax_t(5), size_t(6), ptrdiff_t(255), 8u, 0xabcu, 16u);
    check("%f|%.1e|%G|%a|%Lf|%10.3g|%-8.2f|%+d|% d|%05d", 1.25, 12345.678, 1e-10, 0.5, 2.5L, 3.14159, 2.0, 5, 6, 42);
    check("%*.*f|%-*d|%.*d", 8, 2, 3.14159, 5, 9, 4, 7);
    // %lc takes a wint_t and %p a pointer, the two conversions not covered by the earlier calls.
    check("%lc|%p", wint_t('A'), static_cast<void*>(&channel));
}

// ------------------------------------------------------------------- worker

TEST(VekOperation, StatesAndName) {
    // The state starts at 0. set_failed makes it finished and failed, set_done gives 2, which is
    // finished but not failed, and reset returns it to 0.
    vek_operation op;
    EXPECT_STREQ(op.name(), "Vek Operation");
    EXPECT_EQ(op.state(), 0);
    EXPECT_FALSE(op.finished());
    op.set_failed();
    EXPECT_TRUE(op.finished());
    EXPECT_TRUE(op.failed());
    op.set_done();
    EXPECT_EQ(op.state(), 2);
    EXPECT_TRUE(op.finished());
    EXPECT_FALSE(op.failed());
    op.reset();
    EXPECT_EQ(op.state(), 0);
}

TEST(WorkerThread, RunsAnOperationOnceWithTheFlagOff) {
    // The flag must exist before the test can observe the worker clearing and restoring it.
    ASSERT_NE(shared_object<interactive_byte>("interactive", false).get(), nullptr) << "the flag is published";
    // The flag starts true, so the 0 seen during the run and the 1 seen afterwards both come from
    // the worker.
    set_interactive(true);
    worker_thread worker;
    std::thread::id ran_on;
    char flag_during = -1;
    int runs = 0;
    scripted_operation op([&](scripted_operation& self, message_channel& channel) {
        ran_on = std::this_thread::get_id();
        flag_during = interactive_value();
        ++runs;
        EXPECT_EQ(channel.worker, &worker);
        self.set_done();
    });
    worker.run_job(&op);
    ASSERT_TRUE(worker.done_event().wait(long_wait_ms));
    // A second wait finding nothing shows one signal per job, consumed by the first wait.
    EXPECT_FALSE(worker.done_event().wait(20)) << "done is signalled once";
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(op.state(), vek_operation::state_done);
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_EQ(flag_during, 0);
    // The worker restores the flag after signalling done, so it is polled rather than read once.
    EXPECT_TRUE(interactive_becomes(1));
    EXPECT_FALSE(worker.failed_event().wait(0));
}

TEST(WorkerThread, BaseRunCallsExecuteWithTheWorker) {
    // Overrides only execute: the base run passes the worker to it and sets no state, so the state
    // stays idle.
    struct executing : vek_operation {
        worker_thread* seen = nullptr;
        void execute(worker_thread& w) override { seen = &w; }
    } op;
    worker_thread worker;
    worker.run_job(&op);
    ASSERT_TRUE(worker.done_event().wait(long_wait_ms));
    EXPECT_EQ(op.seen, &worker);
    EXPECT_EQ(op.state(), vek_operation::state_idle) << "the base sets no state";
}

// What the worker logs when an operation throws: a level-1 record, and for a
// system error a second record with the system's text.
struct thrown_case {
    const char* name;
    std::function<void()> thrower;
    std::string first;   // the level-1 record
    std::string second;  // the record after it, empty when none is expected
};

// Gives gtest a readable name for each parameter instead of a byte dump.
void PrintTo(const thrown_case& c, std::ostream* os) { *os << c.name; }

class WorkerFailure : public ::testing::TestWithParam<thrown_case> {};

// log_capture is created before run_job so records written on the worker thread are caught.
// Exactly one level-1 record must appear.
TEST_P(WorkerFailure, MarksTheOperationFailedAndLogs) {
    const thrown_case& c = GetParam();
    worker_thread worker;
    scripted_operation op([&](scripted_operation&, message_channel&) { c.thrower(); });
    lumeter_test::log_capture log;
    worker.run_job(&op);
    ASSERT_TRUE(worker.done_event().wait(long_wait_ms));
    EXPECT_EQ(op.state(), vek_operation::state_failed);

    auto records = log.records();
    std::vector<size_t> critical;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].level == 1) critical.push_back(i);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(records[critical[0]].text, c.first);
    // An empty second field skips the check on the following record; it does not prove that no
    // record follows.
    if (!c.second.empty()) {
        ASSERT_LT(critical[0] + 1, records.size());
        EXPECT_EQ(records[critical[0] + 1].text, c.second);
    }

    // The worker goes on serving.
    scripted_operation next([](scripted_operation& self, message_channel&) { self.set_done(); });
    // A job that threw must not stop the worker: a fresh job still runs to done.
    worker.run_job(&next);
    ASSERT_TRUE(worker.done_event().wait(long_wait_ms));
    EXPECT_EQ(next.state(), vek_operation::state_done);
}

// FileError produces the generic text. A SystemError with code 0 follows with "System Error", and
// a nonzero code follows with the system's message for that code. An int and a std::runtime_error
// both count as unknown exceptions.
INSTANTIATE_TEST_SUITE_P(
    Thrown, WorkerFailure,
    ::testing::Values(
        thrown_case{"generic", [] { throw vek::FileError("vek_calibration", 42, "File error!"); },
                    "Worker thread generic Error File error! at vek_calibration:42", ""},
        thrown_case{"system_zero", [] { throw vek::SystemError("fft_convolver", 70, "FFT error!", 0); },
                    "Worker thread system Error:FFT error! at fft_convolver:70", "System Error"},
        thrown_case{"system_code", [] { throw vek::SystemError("vek_threads", 123, "Error in SetEvent", EACCES); },
                    "Worker thread system Error:Error in SetEvent at vek_threads:123",
                    std::system_category().message(EACCES)},
        thrown_case{"integer", [] { throw 7; }, "Worker thread unknown exception", ""},
        thrown_case{"standard", [] { throw std::runtime_error("x"); }, "Worker thread unknown exception", ""}),
    [](const ::testing::TestParamInfo<thrown_case>& info) { return std::string(info.param.name); });

// entered proves the body is running before abort is called, and gate holds it until then. The
// poll that follows is therefore certain to see the abort.
TEST(WorkerThread, AbortBeforeTheFirstPollFailsTheOperation) {
    worker_thread worker;
    win_event gate(false);
    win_event entered(false);
    scripted_operation op([&](scripted_operation& self, message_channel& channel) {
        entered.set();
        gate.wait(long_wait_ms);
        if (abort_requested(channel))
            self.set_failed();
        else
            self.set_done();
    });
    worker.run_job(&op);
    ASSERT_TRUE(entered.wait(long_wait_ms));
    worker.abort();
    gate.set();
    ASSERT_TRUE(worker.done_event().wait(long_wait_ms));
    EXPECT_EQ(op.state(), vek_operation::state_failed);
}

// The abort is requested while no job runs, and run_job clears it, so the new job polls a clear
// event and ends done.
TEST(WorkerThread, AnAbortBeforeRunJobIsForgotten) {
    worker_thread worker;
    worker.abort();
    scripted_operation op([&](scripted_operation& self, message_channel& channel) {
        if (abort_requested(channel))
            self.set_failed();
        else
            self.set_done();
    });
    worker.run_job(&op);
    ASSERT_TRUE(worker.done_event().wait(long_wait_ms));
    EXPECT_EQ(op.state(), vek_operation::state_done);
}

// Waiting for three polls ensures the abort lands inside the loop rather than during startup.
TEST(WorkerThread, AbortDuringARunStopsIt) {
    worker_thread worker;
    polling_operation op;
    worker.run_job(&op);
    ASSERT_TRUE(op.started.wait(long_wait_ms));
    while (op.polls.load() < 3) std::this_thread::yield();
    worker.abort();
    ASSERT_TRUE(worker.done_event().wait(long_wait_ms));
    EXPECT_EQ(op.state(), vek_operation::state_failed);
}

// 300 jobs in a row on one worker; every third (i % 3 == 0) ends failed with state 1, the rest
// done with state 2. Each job's message is still readable through the channel once done fires.
TEST(WorkerThread, ManyRunsInARow) {
    worker_thread worker;
    std::vector<std::unique_ptr<scripted_operation>> ops;
    for (int i = 0; i < 300; ++i) {
        ops.push_back(std::make_unique<scripted_operation>([i](scripted_operation& self, message_channel& channel) {
            format_message(channel, "item %d", i);
            if (i % 3 == 0)
                self.set_failed();
            else
                self.set_done();
        }));
        worker.run_job(ops.back().get());
        ASSERT_TRUE(worker.done_event().wait(long_wait_ms)) << i;
        EXPECT_EQ(worker.channel().last_text(), "item " + std::to_string(i));
        EXPECT_EQ(ops.back()->state(), i % 3 == 0 ? 1 : 2);
    }
    // Each done signal was consumed by its own wait, so none is left over.
    EXPECT_FALSE(worker.done_event().wait(0));
}

// A second run_job from another thread must block while the first job runs. The 50 ms sleep gives
// it time to return wrongly if it does not block.
TEST(WorkerThread, RunJobWaitsWhileAnOperationRuns) {
    worker_thread worker;
    polling_operation first;
    worker.run_job(&first);
    ASSERT_TRUE(first.started.wait(long_wait_ms));

    scripted_operation second([](scripted_operation& self, message_channel&) { self.set_done(); });
    std::atomic<bool> handed_over{false};
    std::thread gui([&] {
        worker.run_job(&second);
        handed_over = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(handed_over.load());
    // Releasing the first job lets the blocked run_job hand the second one over and return.
    first.release.set();
    gui.join();
    EXPECT_EQ(first.state(), vek_operation::state_done);
    ASSERT_TRUE(worker.done_event().wait(long_wait_ms));
    EXPECT_EQ(second.state(), vek_operation::state_done);
}

TEST(WorkerThread, DestroyedWhileIdleEndsItsThread) {
    // Odd passes destroy a worker after one job, even passes one that never ran a job; both
    // threads must end.
    for (int i = 0; i < 20; ++i) {
        auto worker = std::make_unique<worker_thread>();
        if (i % 2) {
            scripted_operation op([](scripted_operation& self, message_channel&) { self.set_done(); });
            worker->run_job(&op);
            ASSERT_TRUE(worker->done_event().wait(long_wait_ms));
        }
        worker.reset();  // joins: a thread that did not end would hang here
    }
}

TEST(WorkerThread, DestroyedWhileBusyStopsTheOperationFirst) {
    // op is declared outside the scope so it outlives the worker. The failed state shows the
    // destructor aborted the running loop before joining.
    polling_operation op;
    {
        worker_thread worker;
        worker.run_job(&op);
        ASSERT_TRUE(op.started.wait(long_wait_ms));
    }
    EXPECT_EQ(op.state(), vek_operation::state_failed);
}

// The worker's own machinery fails (here: an operation closes the done
// event, so the worker cannot signal it): the failure is logged, the thread
// ends, failed_event is set and the mutex is not left locked.
TEST(WorkerThread, AFailureOfTheMachineryEndsTheThread) {
    worker_thread worker;
    scripted_operation op([](scripted_operation& self, message_channel& channel) {
        channel.worker->done_event().close();
        self.set_done();
    });
    lumeter_test::log_capture log;
    worker.run_job(&op);
    ASSERT_TRUE(worker.failed_event().wait(long_wait_ms));
    // Polls up to about five seconds for the thread to end after failed_event is set.
    for (int i = 0; i < 5000 && !worker.thread_ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(worker.thread_ended());

    auto texts = log.texts();
    auto it = std::find(texts.begin(), texts.end(), "Worker thread system Error:Error in SetEvent at vek_threads:123");
    ASSERT_NE(it, texts.end());
    ASSERT_NE(it + 1, texts.end());
    EXPECT_EQ(*(it + 1), std::system_category().message(EBADF));

    // A later request finds the mutex free and fails on the closed event.
    scripted_operation later([](scripted_operation& self, message_channel&) { self.set_done(); });
    // run_job itself throws on the closed event, so the later job never starts and stays idle.
    EXPECT_THROW(worker.run_job(&later), vek::SystemError);
    EXPECT_EQ(later.state(), vek_operation::state_idle);
}

}  // namespace
