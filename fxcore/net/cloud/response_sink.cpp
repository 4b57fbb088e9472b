// Response text of a cloud request.
#include "fxcore/net/cloud/response_sink.h"

#include <cstring>

void ResponseSink_Clear(ResponseSink* sink)
{
    sink->text[0] = '\0';
    sink->len = 0;
    sink->overflow = false;
}

std::size_t ResponseSink_Append(void* data, std::size_t size, std::size_t count, void* userp)
{
    ResponseSink* sink = static_cast<ResponseSink*>(userp);
    std::size_t n = size * count;
    // With 8000 characters held, a block of 190 still fits and one of 191 is dropped whole. A
    // smaller later block may still be appended, so an overflowed text can have a gap.
    if (sink->len + n <= kResponseSinkSize - 2) {
        std::memcpy(sink->text + sink->len, data, n);
        sink->len += n;
        sink->text[sink->len] = '\0';
    } else {
        sink->overflow = true;
    }
    return n;
}
