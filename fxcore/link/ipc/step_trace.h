#pragma once
// A fixed sequence of named steps that tests can follow: each step's name is
// handed to the hook before the step runs.
#include <atomic>
#include <cstddef>

using StepTraceFn = void (*)(const char* step);

struct TracedStep {
    const char* name;
    void (*run)(void);
};

struct StepTrace {
    std::atomic<StepTraceFn> fn{nullptr};

    template <std::size_t N>
    void Run(const TracedStep (&steps)[N]) const
    {
        for (const TracedStep& s : steps) {
            if (StepTraceFn f = fn.load())
                f(s.name);
            s.run();
        }
    }
};
