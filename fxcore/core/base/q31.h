#pragma once
// Signed 32-bit fraction arithmetic of the fixed-point stages.
#include <cstdint>

inline int32_t Q31_Sat(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// (a × b) >> 31; −1 × −1 gives 0x7FFFFFFF.
inline int32_t Q31_Mul(int32_t a, int32_t b)
{
    return Q31_Sat((static_cast<int64_t>(a) * b) >> 31);
}

inline int32_t Q31_Add(int32_t a, int32_t b)
{
    return Q31_Sat(static_cast<int64_t>(a) + b);
}

inline int32_t Q31_Neg(int32_t a)
{
    return a == INT32_MIN ? INT32_MAX : -a;
}

// Float sample to Q31 (× 2^31), saturating: 1.0 gives 0x7FFFFFFF; a NaN
// (a broken value upstream) gives silence instead of an undefined conversion.
inline int32_t Q31_FromFloat(float x)
{
    const float v = x * 2147483648.0f;
    if (v != v)
        return 0;
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}
