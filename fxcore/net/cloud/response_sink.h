#pragma once
// The text buffer in which a cloud request collects its response.
#include <cstddef>

// Holds up to kResponseSinkSize - 2 characters and a terminating NUL.
constexpr std::size_t kResponseSinkSize = 8192;

struct ResponseSink {
    char text[kResponseSinkSize];
    std::size_t len;
    bool overflow;  // a block was dropped: the response is incomplete
};

void ResponseSink_Clear(ResponseSink* sink);
// libcurl's write callback: appends the block when it fits whole, else drops
// it and marks the sink overflowed. Always reports the block as taken.
std::size_t ResponseSink_Append(void* data, std::size_t size, std::size_t count, void* sink);
