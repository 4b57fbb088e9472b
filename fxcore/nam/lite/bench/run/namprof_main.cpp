// namprof [--method N] [--pmu] [--blocks K]: the load measurement over K
// blocks of 64 frames of the benchmark model on a processing thread, then its
// report from the main thread.
#include "fxcore/nam/lite/bench/bench_state.h"
#include "fxcore/nam/lite/bench/run/bench_run.h"
#include "fxcore/nam/lite/lite_fast.h"
#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/namprof.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

// Checks the arguments, builds one 48 kHz model and feeds it the same 64-frame block again and
// again on a worker thread while the load measurement is on. All arguments are parsed before the
// model or any global setting is touched, so a bad one just ends with code 2.
bool Number(const char* text, long low, long high, long* out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // The whole text must be one number: "12x" stops at the x, an empty string consumes nothing,
    // and an out-of-range value sets errno. *out is left alone on failure.
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) {
        return false;
    }
    *out = v;
    return true;
}

int Usage(const char* why)
{
    std::fprintf(stderr, "namprof: %s\nusage: namprof [--method N (0-28)] [--pmu] [--blocks K (1-1000000)]\n", why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace nam_lite_fast;
    long method = -1, blocks = 200;
    bool pmu = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pmu") == 0) {
            pmu = true;
        } else if (std::strcmp(argv[i], "--method") == 0) {
            if (i + 1 >= argc || !Number(argv[++i], 0, 28, &method)) {
                return Usage("--method takes a method number from 0 to 28");
            }
        } else if (std::strcmp(argv[i], "--blocks") == 0) {
            if (i + 1 >= argc || !Number(argv[++i], 1, 1000000, &blocks)) {
                return Usage("--blocks takes a block count from 1 to 1000000");
            }
        } else {
            return Usage((std::string("unknown argument ") + argv[i]).c_str());
        }
    }
    std::unique_ptr<nam::DSP> model = create_model(bench_weights(), 48000.0);
    model->set_prewarm_on_reset(false);
    model->reset(48000.0, 64);
    // -1 means the option was not given, and the process keeps its current method.
    if (method >= 0) {
        lite_set_method(static_cast<std::uint32_t>(method));
    }
    bench_fill_input();
    // Measurement starts after the model is built and reset, before the worker's first block.
    namprof_set(true, pmu);
    std::thread worker([&] {
        float* in = g_BenchInput;
        float* out = g_BenchOutput;
        for (long b = 0; b < blocks; ++b) {
            model->process(&in, &out, 64);
        }
    });
    // The join ends processing before the report, and before the buffers captured by reference go
    // away.
    worker.join();
    namprof_report();
    return 0;
}
