// Its own object, so that the looper links without the start-up code.
#include "fxcore/core/audio/io/rec_buffer_pool.h"

static constexpr std::size_t kRecBufferPoolSize = 38400000;
alignas(64) static uint8_t s_RecBufferPool[kRecBufferPoolSize];

uint8_t* RecBufferPool_Get(void)
{
    return s_RecBufferPool;
}

std::size_t RecBufferPool_Size(void)
{
    return kRecBufferPoolSize;
}
