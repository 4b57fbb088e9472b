#pragma once
// Single aligned loads and stores of the words that the audio thread and the
// control threads share (gains, ramp targets, flags). Relaxed order: a value
// takes effect from the sample at which it is seen.
#include <cstdint>

inline float SharedWord_Load(const float* p)
{
    float v;
    __atomic_load(p, &v, __ATOMIC_RELAXED);
    return v;
}

inline void SharedWord_Store(float* p, float v)
{
    __atomic_store(p, &v, __ATOMIC_RELAXED);
}

inline int32_t SharedWord_Load(const int32_t* p)
{
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}

inline void SharedWord_Store(int32_t* p, int32_t v)
{
    __atomic_store_n(p, v, __ATOMIC_RELAXED);
}

inline uint32_t SharedWord_Load(const uint32_t* p)
{
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}

inline void SharedWord_Store(uint32_t* p, uint32_t v)
{
    __atomic_store_n(p, v, __ATOMIC_RELAXED);
}
