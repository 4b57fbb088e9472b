#pragma once
// The one rule for timing-bound runs (the audio thread, the feeds, capture,
// the deferred-call clock...): a run knows whether this computer kept its time
// from the simulated codec's own report of missed periods (or, for a clock
// without a codec, from its own measure). A run that missed is made again; when
// none of the attempts kept time the test skips with the reason; only a run
// that kept time can fail on its result.
//
//     const std::string late = timed_run::KeepTime([&](timed_run::Attempt& a) {
//         RunOnce();               // EXPECTs of a late run are dropped
//         a.Codec(codecLog);       // what the card logged during the run
//     });
//     FX_SKIP_IF_LATE(late);
//     EXPECT_...(result of the last run);
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace timed_run {

// Periods the simulated codec reported missing that nobody forced: its lines
// "[r382sim] hw:C,D: WHAT at frame N" without " (forced)"; a line counting
// "K more missed periods" counts K. The first such line goes to *first.
// card >= 0 counts only that card's.
inline int MissedPeriods(const std::string& log, std::string* first = nullptr, int card = -1)
{
    const std::string tag = "[r382sim] hw:" + (card >= 0 ? std::to_string(card) : std::string());
    int n = 0;
    std::istringstream lines(log);
    for (std::string l; std::getline(lines, l);) {
        const std::size_t at = l.find(tag);
        if (at == std::string::npos || l.find(" at frame ", at) == std::string::npos ||
            l.find("(forced)", at) != std::string::npos)
            continue;
        if (n == 0 && first)
            *first = l.substr(at);
        const std::size_t more = l.find(" more missed periods", at);
        n += more != std::string::npos ? std::atoi(l.c_str() + l.rfind(' ', more - 1) + 1) : 1;
    }
    return n;
}

// Times the simulated codec's clock lost time against the wall clock: woken so
// late that the card lost time ("[r382sim] hw:C: clock woken ... time lost"),
// or held for a late application ("[r382sim] hw:C: clock held ... time
// lost"); "K more times" counts K.
inline int ClockLate(const std::string& log, int card = -1)
{
    const std::string tag = "[r382sim] hw:" + (card >= 0 ? std::to_string(card) + ":" : std::string());
    int n = 0;
    std::istringstream lines(log);
    for (std::string l; std::getline(lines, l);) {
        const std::size_t at = l.find(tag);
        if (at == std::string::npos ||
            (l.find(" clock woken ", at) == std::string::npos && l.find(" clock held ", at) == std::string::npos) ||
            l.find("time lost", at) == std::string::npos)
            continue;
        const std::size_t more = l.find(" more times", at);
        n += more != std::string::npos ? std::atoi(l.c_str() + l.rfind(' ', more - 1) + 1) : 1;
    }
    return n;
}

// Nanoseconds each live thread of this process has stood ready to run while
// the computer ran others (the kernel's run-queue wait), by thread id.
inline std::map<std::string, unsigned long long> RunQueueWaits()
{
    std::map<std::string, unsigned long long> waits;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/schedstat");
            unsigned long long run = 0, wait = 0;
            if (f >> run >> wait)
                waits[e->d_name] = wait;
        }
        closedir(d);
    }
    return waits;
}

// Marks the start of a stretch whose wall time a test judges: the own measure
// of runs bound by a clock without a codec.
class Stretch {
public:
    Stretch() : start_(RunQueueWaits()) {}
    // Milliseconds the threads of this process waited for a processor since
    // the mark (those still alive: an ended thread's wait is not counted).
    double WaitedMs() const
    {
        unsigned long long sum = 0;
        for (const auto& [tid, wait] : RunQueueWaits()) {
            const auto was = start_.find(tid);
            const unsigned long long before = was == start_.end() ? 0 : was->second;
            sum += wait > before ? wait - before : 0;
        }
        return static_cast<double>(sum) / 1e6;
    }

private:
    std::map<std::string, unsigned long long> start_;
};

// One attempt's account of its time.
class Attempt {
public:
    // Adds what the simulated codec logged during the run (card >= 0: only that card's).
    void Codec(const std::string& log, int card = -1)
    {
        std::string first;
        const int n = MissedPeriods(log, &first, card);
        if (n > 0)
            Late(std::to_string(n) + " audio periods missed, as the simulated codec reported them (first: " + first + ")");
    }
    // For runs that measure the card against the wall clock: the card's clock
    // must not have lost time either.
    void CodecClock(const std::string& log, int card = -1)
    {
        if (const int n = ClockLate(log, card))
            Late("the simulated codec's clock lost time " + std::to_string(n) + " times");
    }
    // For runs bound by a clock without a codec: late when the process waited
    // for a processor longer than limitMs during the stretch.
    void Kept(const Stretch& stretch, double limitMs)
    {
        const double waited = stretch.WaitedMs();
        if (waited > limitMs) {
            char text[120];
            std::snprintf(text, sizeof text, "this process waited %.1f ms for a processor (limit %.1f ms)", waited,
                          limitMs);
            Late(text);
        }
    }
    // The run missed its time in another way (a clock's own measure).
    void Late(const std::string& what)
    {
        why_ += (why_.empty() ? "" : "; ") + what;
    }
    bool kept() const { return why_.empty(); }
    const std::string& why() const { return why_; }

private:
    std::string why_;
};

// Makes the run up to `attempts` times until one keeps time. Failures of a
// late run's checks are dropped, a fatal one (a set-up that failed) stops at
// once; those of the run that kept time are reported. Returns "" when a run
// kept time, else the reason to skip.
inline std::string KeepTime(const std::function<void(Attempt&)>& run, int attempts = 3)
{
    std::string why;
    for (int i = 0; i < attempts; ++i) {
        Attempt a;
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter catcher(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            run(a);
        }
        bool fatal = false;
        for (int k = 0; k < failures.size(); ++k)
            fatal = fatal || failures.GetTestPartResult(k).fatally_failed();
        if (a.kept() || fatal) {
            for (int k = 0; k < failures.size(); ++k) {
                const ::testing::TestPartResult& r = failures.GetTestPartResult(k);
                ::testing::internal::AssertHelper(r.type(), r.file_name() ? r.file_name() : "", r.line_number(),
                                                  r.message()) = ::testing::Message();
            }
            return fatal && !a.kept() ? "" : a.why();
        }
        why = a.why();
        std::printf("attempt %d did not keep time: %s; again\n", i + 1, why.c_str());
    }
    return "this computer could not keep time in " + std::to_string(attempts) + " runs: " + why;
}

}  // namespace timed_run

// After KeepTime: stops on a fatal failure, skips with the reason when no run kept time.
#define FX_SKIP_IF_LATE(late)                       \
    do {                                            \
        if (::testing::Test::HasFatalFailure())     \
            return;                                 \
        if (!(late).empty())                        \
            GTEST_SKIP() << (late);                 \
    } while (0)
