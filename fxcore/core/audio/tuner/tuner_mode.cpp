// The tuner analysis of tuner mode.
#include "fxcore/core/audio/tuner/tuner_mode.h"

#include <atomic>

namespace {
// Hands over the tool table through one atomic pointer; release and acquire make its contents
// visible along with it.
std::atomic<const TunerModeTool*> s_Tool{nullptr};
}

void TunerMode_SetTool(const TunerModeTool* tool)
{
    s_Tool.store(tool, std::memory_order_release);
}

const TunerModeTool* TunerMode_GetTool(void)
{
    return s_Tool.load(std::memory_order_acquire);
}
