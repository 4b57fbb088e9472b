// The NAM engine's A2 family: 23 layers, two of kernel size 15.
#include "fxcore/nam/a2_fast_model.h"

extern "C" {
// Binds the shared A2 templates in a2_detail to one network shape, the local Table. The public
// functions pass their arguments on with Table as the template argument, and Table::drive sends a
// three-channel block to a2c3_drv_nam. That driver hands Drive the bounds of its linker section
// where vector kernels exist, and otherwise runs process_general. The bounds are weak, so linking
// succeeds even when no such section is present.
extern const char __start_a2c3_drv_nam[] __attribute__((weak));
extern const char __stop_a2c3_drv_nam[] __attribute__((weak));
}

namespace nam::wavenet::a2_fast {

namespace {

// Declared ahead because the model alias names Table while Table::drive takes that model.
struct Table;
template <int C>
using A2FastModel = a2_detail::A2FastModel<Table, C>;
void a2c3_drv_nam(A2FastModel<3>& model, const float* in, float* out, int frames);

struct Table
{
    static constexpr int kLayerCount = kA2LayerCount;
    static constexpr const int* kKernelSizes = kA2KernelSizes;
    static constexpr const int* kDilations = kA2Dilations;
    using Channels = int;
    static void drive(A2FastModel<3>& model, const float* in, float* out, int frames)
    {
        a2c3_drv_nam(model, in, out, frames);
    }
};

// The section name must stay in step with the __start_ and __stop_ symbols, which the linker
// derives from it.
A2_DRIVER_SECTION(a2c3_drv_nam)
void a2c3_drv_nam(A2FastModel<3>& model, const float* in, float* out, int frames)
{
#if NAM_A2_VECTOR
    a2_detail::Drive(model, in, out, frames, {__start_a2c3_drv_nam, __stop_a2c3_drv_nam}, true);
#else
    model.process_general(in, out, frames);
#endif
}

} // namespace

bool matches_a2_shape(const nlohmann::json& config, int* channels_out)
{
    return a2_detail::MatchesShape<Table>(config, channels_out);
}

std::unique_ptr<ModelConfig> create_a2_fast_config(const nlohmann::json& config)
{
    return a2_detail::CreateConfig<Table>(config, "create_a2_fast_config: config does not match A2 shape");
}

bool set_weights(DSP* model, const float* weights, std::size_t count)
{
    return a2_detail::SetWeights<Table>(model, weights, count);
}

bool probe(const DSP* model, A2Probe* out)
{
    return a2_detail::Probe<Table>(model, out);
}

bool process_portable(DSP* model, const float* in, float* out, int frames)
{
    return a2_detail::ProcessPortable<Table>(model, in, out, frames);
}

} // namespace nam::wavenet::a2_fast
