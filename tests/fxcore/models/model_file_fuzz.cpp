// libFuzzer target: the Kdna and Knam checks on any bytes, then every lookup.
// Whatever a check accepts must be readable whole: each float and text byte
// that a lookup hands out is touched, so a read past the image is caught.
#include "fxcore/models/model_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const ModelFileFormat kFormats[] = {
    {"[Kdna] ", 0x414E444Bu, 0x00400003u, 40, 8, 9},
    {"[Knam] ", 0x4D414E4Bu, 0x00400001u, 36, 9, 10},
};
const char* const kIds[] = {"CORE", "PARM", "UIDF", "TBLA", "TBLB", "INFO"};

volatile float s_Sink;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader prints a line for every refused section.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // An exact, 16-byte aligned copy, as the reader's own buffer is.
    void* mem = nullptr;
    if (posix_memalign(&mem, 16, size ? size : 1) != 0)
        return 0;
    uint8_t* image = static_cast<uint8_t*>(mem);
    if (size)
        std::memcpy(image, data, size);
    for (const ModelFileFormat& f : kFormats) {
        if (ModelFile_Check(image, size, &f) != 0)
            continue;
        uint32_t n = ModelFile_Word(image, f.count_offset);
        // Every id of the directory, plus the ones the system asks for.
        for (uint32_t i = 0; i < n + 6; ++i) {
            char id[4];
            if (i < n)
                std::memcpy(id, image + 64 + 32 * i, 4);
            else
                std::memcpy(id, kIds[i - n], 4);
            float* floats = nullptr;
            uint32_t count = 0;
            if (ModelFile_GetFloats(image, n, id, &f, &floats, &count) == 0) {
                if (reinterpret_cast<uintptr_t>(floats) % 16 != 0)
                    std::abort();
                float sum = 0;
                for (uint32_t k = 0; k < count; ++k)
                    sum += floats[k];
                s_Sink = sum;
            }
            char* text = nullptr;
            if (ModelFile_GetText(image, n, id, &f, &text) == 0)
                s_Sink = static_cast<float>(std::strlen(text));
        }
    }
    std::free(image);
    return 0;
}
