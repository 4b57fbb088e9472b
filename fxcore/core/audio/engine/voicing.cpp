// Developer voicing patch.
#include "fxcore/core/audio/engine/voicing.h"

#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/base/shared_word.h"
#include "platform/board/board_path.h"

#include <bit>
#include <cstdio>
#include <cstring>

// Reads a block of coefficient words with a mask from a file and stores the masked words into one
// unit's coefficients; every failed check returns before the first store.
static const char kPath[] = "/tmp/coeffs.bin";
constexpr std::size_t kWords = 1024;
constexpr std::size_t kFileBytes = kWords * 4 + kWords;

void Voicing_Load(uint32_t unit)
{
    BoardPath p(kPath);
    std::FILE* f = p.ok() ? std::fopen(p.c_str(), "rb") : nullptr;
    if (!f) {
        std::printf("[Voicing] [ERROR] Cannot open %s\n", kPath);
        return;
    }
    uint8_t buf[kFileBytes];
    std::size_t n = std::fread(buf, 1, kFileBytes, f);
    std::fclose(f);
    if (n != kFileBytes) {
        std::printf("[Voicing] [ERROR] File size mismatch.\n");
        return;
    }
    // The range check comes first, so FxUnitCtx_Get is not called with a number of kFxUnitCount or
    // above.
    FxUnitCtx* ctx = unit < kFxUnitCount ? FxUnitCtx_Get(unit) : nullptr;
    if (!ctx || !ctx->coe)
        return;
    const uint8_t* mask = buf + kWords * 4;
    for (std::size_t i = 0; i < kWords; ++i) {
        if (!mask[i])
            continue;
        uint32_t w;
        // buf is a byte array without word alignment, so the word is copied out instead of read
        // through a cast pointer.
        std::memcpy(&w, buf + i * 4, 4);
        // The audio thread reads these words: one aligned store each.
        SharedWord_Store(ctx->coe + i, std::bit_cast<float>(w));
    }
}
