// The settings the audio tools follow.
#include "fxcore/models/tool_settings.h"

#include <atomic>

namespace {
// Keeps each tool setting in its own relaxed atomic, so threads can set and read single values
// without a lock.
#define X(Name) std::atomic<uint32_t> s_##Name{0};
FX_TOOL_SETTINGS
#undef X
}  // namespace

#define X(Name) \
    void ToolSettings_Set##Name(uint32_t value) { s_##Name.store(value, std::memory_order_relaxed); } \
    uint32_t ToolSettings_Get##Name(void) { return s_##Name.load(std::memory_order_relaxed); }
FX_TOOL_SETTINGS
#undef X
