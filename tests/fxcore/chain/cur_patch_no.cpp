// TEMP-OWNERSHIP: until the patch model owns g_CurPatchNo.
#include <cstdint>
uint32_t g_CurPatchNo = 0;
