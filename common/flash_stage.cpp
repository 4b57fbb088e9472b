/*
 * Collects bytes in a temporary file and moves them to raw flash only on a separate call. Open
 * must succeed before Write, and each successful Write advances the file, the size and the running
 * CRC together. WriteMtd then runs the external flash tools on that file and compares the
 * partition's CRC with the staged one. It leaves the stage open, so Close is still needed after
 * success or failure.
 */
#include "common/flash_stage.h"

#include "common/crc32.h"
#include "platform/board/board_path.h"
#include "platform/board/board_tool.h"
#include "platform/board/fd_io.h"
#include "platform/mtd/mtd_dev.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int FlashStage_Open(FlashStage* stage)
{
    if (!stage)
        return -1;
    *stage = FlashStage{};
    BoardPath tmpl("/tmp/flash_stage.XXXXXX");
    // A cut template would lose its trailing XXXXXX, which mkstemp replaces in place so that path
    // names the real file.
    if (!tmpl.ok() || std::snprintf(stage->path, sizeof stage->path, "%s", tmpl.c_str()) >= static_cast<int>(sizeof stage->path))
        return -1;
    stage->fd = mkstemp(stage->path);  // 0600, made new: never a planted link
    if (stage->fd < 0) {
        stage->path[0] = '\0';
        return -1;
    }
    return 0;
}

int FlashStage_Write(FlashStage* stage, const void* data, std::size_t n)
{
    if (!stage || stage->fd < 0 || (n > 0 && !data))
        return -1;
    if (!FdIo_WriteAll(stage->fd, data, n))
        return -1;
    stage->crc = Crc32_Update(stage->crc, data, n);
    stage->size += n;
    return 0;
}

int FlashStage_WriteMtd(const FlashStage* stage, const char* device, uint32_t* readback_crc)
{
    if (!stage || stage->fd < 0 || !device)
        return -1;
    // nandwrite opens the file by its path, so a delayed write error has to surface here, before
    // the erase.
    if (fsync(stage->fd) != 0)
        return -1;
    BoardPath dev(device);
    if (!dev.ok())
        return -1;
    const char* erase[] = {"flash_erase", dev.c_str(), "0", "0", nullptr};
    BoardTool_Run(erase);  // a failed erase shows in nandwrite's status or the read-back
    // -p pads the last page; the read-back covers only stage->size bytes, so that padding stays
    // out of the CRC.
    const char* write[] = {"nandwrite", "-p", dev.c_str(), stage->path, nullptr};
    if (BoardTool_Run(write) != 0)
        return -1;
    uint32_t crc = 0;
    int rc = FlashStage_MtdCrc(device, stage->size, &crc);
    if (rc == 0 && readback_crc)
        *readback_crc = crc;
    return rc == 0 && crc == stage->crc ? 0 : -2;
}

void FlashStage_Close(FlashStage* stage)
{
    if (!stage)
        return;
    if (stage->fd >= 0) {
        close(stage->fd);
        unlink(stage->path);
    }
    *stage = FlashStage{};
}

int FlashStage_MtdCrc(const char* device, uint64_t length, uint32_t* crc)
{
    BoardPath real(device);
    MtdDev* dev = real.ok() ? MtdDev_Open(real.c_str()) : nullptr;
    if (!dev)
        return -1;
    MtdDevInfo info;
    // A zero erase size would keep the block loop from advancing.
    if (MtdDev_GetInfo(dev, &info) != 0 || info.erasesize == 0) {
        MtdDev_Close(dev);
        return -1;
    }
    std::vector<uint8_t> buf(64 * 1024);
    uint32_t c = 0;
    uint64_t left = length;
    int rc = 0;
    // With 128 KiB blocks, a length of 200 KiB and block 1 bad: block 0 gives 64 + 64 KiB, block 1
    // leaves left unchanged, block 2 gives 64 + 8 KiB.
    for (uint64_t block = 0; left > 0; block += info.erasesize) {
        if (block >= info.size) {
            rc = -2;
            break;
        }
        int bad = MtdDev_IsBad(dev, block);
        if (bad < 0) {
            rc = -2;
            break;
        }
        if (bad == 1)
            continue;
        for (uint64_t off = 0; off < info.erasesize && left > 0;) {
            std::size_t n = static_cast<std::size_t>(std::min<uint64_t>({buf.size(), info.erasesize - off, left}));
            ssize_t r = MtdDev_Read(dev, buf.data(), n, block + off);
            if (r != static_cast<ssize_t>(n)) {
                rc = -2;
                // The break leaves only the inner loop; a zero left ends the outer one too.
                left = 0;
                break;
            }
            c = Crc32_Update(c, buf.data(), n);
            off += n;
            left -= n;
        }
    }
    MtdDev_Close(dev);
    if (rc == 0 && crc)
        *crc = c;
    return rc;
}

uint64_t FlashStage_MtdSize(const char* device)
{
    BoardPath real(device);
    MtdDev* dev = real.ok() ? MtdDev_Open(real.c_str()) : nullptr;
    if (!dev)
        return 0;
    MtdDevInfo info;
    // This size includes bad blocks, so less data may fit.
    uint64_t size = MtdDev_GetInfo(dev, &info) == 0 ? info.size : 0;
    MtdDev_Close(dev);
    return size;
}
