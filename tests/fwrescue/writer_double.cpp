// Image writers for the session tests: they take the image as the real
// writers do (the whole payload from the stream) and write nothing.
// FWRESCUE_DOUBLE_FAIL="fsbl-1 rootfs user" names the transfers that fail;
// every transfer is recorded in the board's var/log/writer_double.log as
// "NAME SIZE CRC RECEIVED_CRC RESULT".
#include "fwrescue/recovery_writer.h"

#include "common/crc32.h"
#include "common/kfwc_verify.h"
#include "platform/board/board_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool s_Fails(const char* name)
{
    const char* list = std::getenv("FWRESCUE_DOUBLE_FAIL");
    if (!list)
        return false;
    const std::string words = std::string(" ") + list + " ";
    return words.find(std::string(" ") + name + " ") != std::string::npos;
}

void s_Record(const char* name, long long size, uint32_t crc, uint32_t got, const char* result)
{
    BoardPath log("/var/log/writer_double.log");
    if (std::FILE* f = std::fopen(log.c_str(), "a")) {
        std::fprintf(f, "%s %lld %08X %08X %s\n", name, size, crc, got, result);
        std::fclose(f);
    }
}

// The payload: 0 received (*got its CRC), -1 the link failed.
int s_Receive(RecoveryImageStream& image, uint32_t* got)
{
    unsigned char buf[1024];
    uint32_t crc = 0;
    for (long long left = image.Size(); left > 0;) {
        const std::size_t n = left < 1024 ? static_cast<std::size_t>(left) : sizeof buf;
        if (image.Read(buf, n) != 0)
            return -1;
        crc = Crc32_Update(crc, buf, n);
        left -= static_cast<long long>(n);
    }
    *got = crc;
    return 0;
}

// The block's announced size: its payload and header.
long long s_Size(const RecoveryImageStream& image)
{
    return image.Size() + static_cast<long long>(kKfwcHeaderSize);
}

RecoveryWriteStatus s_Partition(const char* partition, uint32_t crc, RecoveryImageStream& image, bool mtd)
{
    uint32_t got = 0;
    if (s_Receive(image, &got) != 0) {
        s_Record(partition, s_Size(image), crc, 0, "link");
        return RecoveryWriteStatus::kFailed;
    }
    if (s_Fails(partition) || got != crc) {
        s_Record(partition, s_Size(image), crc, got, "fail");
        return mtd ? RecoveryWriteStatus::kMirrorTolerated : RecoveryWriteStatus::kFailed;
    }
    s_Record(partition, s_Size(image), crc, got, "ok");
    return RecoveryWriteStatus::kWritten;
}
}  // namespace

RecoveryWriteStatus Recovery_WriteUbiVolume(const RecoveryUpdatePlan&, const char* partition, uint32_t crc,
                                            RecoveryImageStream& image, RecoveryVerdict&)
{
    return s_Partition(partition, crc, image, false);
}

RecoveryWriteStatus Recovery_WriteMtdPartition(const RecoveryUpdatePlan&, const char* partition, uint32_t crc,
                                               RecoveryImageStream& image, RecoveryVerdict&)
{
    return s_Partition(partition, crc, image, true);
}

bool Recovery_PrepareUserFile(const char*)
{
    return true;
}

RecoveryWriteStatus Recovery_WriteUserFile(const RecoveryUpdatePlan&, const char* path, uint32_t crc,
                                           RecoveryImageStream& image, RecoveryVerdict&, bool* cleared)
{
    *cleared = false;
    uint32_t got = 0;
    if (s_Receive(image, &got) != 0) {
        s_Record(path, s_Size(image), crc, 0, "link");
        return RecoveryWriteStatus::kFailed;
    }
    const bool ok = !s_Fails("user") && got == crc;
    s_Record(path, s_Size(image), crc, got, ok ? "ok" : "fail");
    return ok ? RecoveryWriteStatus::kWritten : RecoveryWriteStatus::kFailed;
}
