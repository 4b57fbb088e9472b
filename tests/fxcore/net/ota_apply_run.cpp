// fx_ota_apply_run CONTAINER [BASELINE] [BOARD_ID]: applies a container file on
// the board BOARD_ROOT names, streamed as the download task streams it.
// Prints "ota apply: ok|failed (finish code N), peak memory growth N KiB" (anonymous
// memory, sampled at every block);
// exit status 0 after a completed apply, 1 otherwise.
#include "fxcore/net/cloud/ota_apply.h"
#include "anon_memory.h"
#include "ota_feed.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
long s_Peak = 0;
void s_Sample()
{
    long now = AnonMemoryKiB();
    if (now > s_Peak)
        s_Peak = now;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fx_ota_apply_run CONTAINER [BASELINE] [BOARD_ID]\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::perror(argv[1]);
        return 2;
    }
    const uint32_t baseline = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)) : 0x01000000;
    const uint8_t board = argc > 3 ? static_cast<uint8_t>(std::strtoul(argv[3], nullptr, 0)) : 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    uint8_t header[128] = {};
    std::fseek(f, 0, SEEK_SET);
    if (size < 128 || std::fread(header, 1, 128, f) != 128) {
        std::fprintf(stderr, "%s: not a container\n", argv[1]);
        return 2;
    }
    static int ok = -1;
    OtaApply_Init();
    OtaApply_SetResultCallback([](int r, const char*, void*) { ok = r; s_Sample(); }, nullptr);
    // Sampled as every block arrives and at the end.
    OtaApply_SetProgressCallback([](std::size_t, std::size_t, void*) { s_Sample(); }, nullptr);
    // The baseline holds the download's 1 MiB block buffer: the growth is the apply's own.
    long before = 0;
    OtaFeedRun run = OtaFeed_Stream(
        header, static_cast<std::size_t>(size - 128),
        [&](uint8_t* buf, std::size_t off, std::size_t len) {
            return std::fseek(f, static_cast<long>(128 + off), SEEK_SET) == 0 && std::fread(buf, 1, len, f) == len;
        },
        baseline, board, "", [&] { before = AnonMemoryKiB(); });
    s_Sample();
    const long after = s_Peak;
    std::fclose(f);
    std::printf("ota apply: %s (finish code %d), peak memory growth %ld KiB\n", ok == 1 ? "ok" : "failed",
                run.finish_code, after - before);
    return ok == 1 ? 0 : 1;
}
