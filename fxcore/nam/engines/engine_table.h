#pragma once
// The fixed table of owned models behind one engine's plain functions.
//
// Every entry point that touches a model holds an EngineTable::Use for the
// length of the call. The exit handler closes the table, waits for the calls
// still inside to leave and only then destroys the models, last slot first;
// from then on every slot reads as empty. The table itself is trivially
// destructible, so nothing else tears it down at exit.
#include "fxcore/nam/model/dsp.h"
#include "fxcore/nam/layers/flush_to_zero.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

template <int N>
class EngineTable {
public:
    class Use {
    public:
        Use(EngineTable& table, int slot) : table_(table)
        {
            table_.busy_.fetch_add(1, std::memory_order_seq_cst);
            if (!table_.closed_.load(std::memory_order_seq_cst))
                model_ = table_.models_[slot];
        }
        ~Use() { table_.busy_.fetch_sub(1, std::memory_order_seq_cst); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        // Null when the slot is empty or the table closed.
        nam::DSP* model() const { return model_; }

    private:
        EngineTable& table_;
        nam::DSP* model_ = nullptr;
    };

    // Start-up only: stores a model in the slot, destroying the one there.
    void Put(int slot, std::unique_ptr<nam::DSP> model)
    {
        nam::DSP* old = models_[slot];
        models_[slot] = model.release();
        delete old;
    }

    // Closes the table and destroys the models once no call is inside. A call
    // that never leaves (a stuck thread) keeps the models alive.
    void Shutdown()
    {
        closed_.store(true, std::memory_order_seq_cst);
        for (int waited = 0; busy_.load(std::memory_order_seq_cst) != 0; ++waited) {
            if (waited >= 500)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int s = N - 1; s >= 0; --s) {
            delete models_[s];
            models_[s] = nullptr;
        }
    }

private:
    nam::DSP* models_[N] = {};
    std::atomic<int> busy_{0};
    std::atomic<bool> closed_{false};
};

// Runs one block through the slot's model with flush-to-zero set; nothing at
// all (output and floating-point mode untouched) without a model or frames.
template <int N>
inline void EngineTable_Process(EngineTable<N>& table, int slot, const float* input, float* output, int frames)
{
    if (frames <= 0)
        return;
    typename EngineTable<N>::Use use(table, slot);
    nam::DSP* model = use.model();
    if (!model)
        return;
    nam::enable_flush_to_zero();
    float* in = const_cast<float*>(input);
    float* out = output;
    model->process(&in, &out, frames);
}

template <int N>
inline void EngineTable_Prewarm(EngineTable<N>& table, int slot)
{
    typename EngineTable<N>::Use use(table, slot);
    if (nam::DSP* model = use.model())
        model->prewarm();
}

// Whole milliseconds since start on the monotonic clock, truncated.
inline long EngineTable_ElapsedMs(const timespec& start)
{
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    return (end.tv_sec - start.tv_sec) * 1000L + (end.tv_nsec - start.tv_nsec) / 1000000L;
}

// A path for a log line.
inline const char* EngineTable_PathText(const char* path)
{
    return path ? path : "(null)";
}
