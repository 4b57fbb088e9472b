#pragma once
// How the endpoint's byte stream is cut into RPMsg buffers: after a read,
// the whole messages at the front of what is held go on as one buffer; a
// header claiming more than 480 bytes sends everything held on as it is.
#include <cstddef>
#include <cstdint>

// Bytes of held (size bytes) to hand on now; 0 when no message is whole yet.
// *all is set when everything held goes (a bad header).
size_t OpenAmpCut_Next(const uint8_t* held, size_t size, bool* all);
