// The sixteen-lane plane kernels of the three-channel A2 models (x86-64,
// AVX-512; their body is a2_planes.inc), for processors that have it
// (a2p_kernels chooses). Built with -ffp-contract=off.
#include "fxcore/nam/a2/a2_planes.h"

#if NAM_A2_PLANES && defined(__AVX512F__)
#include "fxcore/nam/a2/a2_planes.inc"

namespace nam::wavenet {

const A2PlaneKernels a2p_lanes16 = PlaneKernels<a2_lanes::Lanes16>();

} // namespace nam::wavenet
#endif
