// The NAM engine's A2 family: 23 layers, two of kernel size 15.
#define A2_FAMILY a2_fast
#define A2_FAMILY_DRIVER a2c3_drv_nam
#define A2_FAMILY_CHANNELS int
#define A2_FAMILY_MATCHES matches_a2_shape
#define A2_FAMILY_CREATE create_a2_fast_config
#define A2_FAMILY_USES_K15 true
#include "fxcore/nam/a2/a2_family.inc"
