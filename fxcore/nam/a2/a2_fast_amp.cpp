// The DAZ amp engine's A2 family: 11 layers of kernel size 6.
#define A2_FAMILY amp_a2_fast
#define A2_FAMILY_DRIVER a2c3_drv_dnaa
#define A2_FAMILY_CHANNELS unsigned
#define A2_FAMILY_MATCHES matches_amp_a2_shape
#define A2_FAMILY_CREATE create_amp_a2_fast_config
#define A2_FAMILY_USES_K15 false
#include "fxcore/nam/a2/a2_family.inc"
