// libFuzzer target: the patch file reader on any bytes. Whatever converts and
// unpacks must pack and read back to the same record.
#include "fxcore/chain/patch/patch_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader prints a line for every refused file.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static PatchImage image, again;
    static PatchData patch, back;
    static uint8_t file[kPatchFileMax];
    if (size > 0xFFFFFFFFu)
        return 0;
    if (ConvertPatch(&image, data, static_cast<uint32_t>(size)) != 0)
        return 0;
    if (Unpack(&patch, &image) != 0)
        return 0;
    int32_t n = Pack(file, &patch);
    if (n <= 0 || static_cast<uint32_t>(n) > kPatchFileMax)
        std::abort();
    if (ConvertPatch(&again, file, static_cast<uint32_t>(n)) != 0 || Unpack(&back, &again) != 0)
        std::abort();
    if (std::memcmp(&patch, &back, sizeof patch) != 0)
        std::abort();
    return 0;
}
