/*
 * Reads, checks, edits and rewrites the metadata record in the caller's buffer, by byte offset
 * rather than through a struct. A read takes the first device's copy if its CRC matches and
 * otherwise turns to the second. The setters touch only the buffer, so an edit reaches flash
 * through FWU_METADATA_Write, which puts a fresh CRC into a private copy and passes it to the
 * flash tools for one device after the other. The caller's buffer keeps its old CRC, so after an
 * edit that changes a byte FWU_METADATA_IsValid no longer vouches for it.
 */
#include "common/fwu_metadata.h"

#include "common/crc32.h"
#include "common/formats/le_bytes.h"
#include "platform/board/board_path.h"
#include "platform/board/board_shell.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr std::size_t kOffCrc = 0;
constexpr std::size_t kOffActive = 8;
constexpr std::size_t kOffPrevious = 12;
constexpr std::size_t kOffBankState = 24;
// Indexed by bank: the two words lie 24 bytes apart, not side by side.
constexpr std::size_t kOffAccepted[2] = {88, 112};

}  // namespace

int FWU_METADATA_ReadDevice(const char* device, uint8_t* record)
{
    BoardPath real(device);
    int fd = real.ok() ? open(real.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return -1;
    std::size_t got = 0;
    // A read may deliver less than asked, so each pass continues at got. An interrupted call is
    // repeated; end of file or another error leaves got short, which becomes -1 below.
    while (got < kFwuMetadataSize) {
        ssize_t r = read(fd, record + got, kFwuMetadataSize - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    close(fd);
    if (got != kFwuMetadataSize)
        return -1;
    return FWU_METADATA_IsValid(record);
}

uint32_t FWU_METADATA_Crc(const uint8_t* record)
{
    // The stored CRC's own four bytes are left out, so storing the result does not alter what it
    // covers.
    return Crc32_Update(0, record + 4, kFwuMetadataSize - 4);
}

int FWU_METADATA_IsValid(const uint8_t* record)
{
    return LeBytes_Get32(record + kOffCrc) == FWU_METADATA_Crc(record) ? 1 : 0;
}

int FWU_METADATA_Read(uint8_t* record)
{
    if (FWU_METADATA_ReadDevice("/dev/mtd2", record) == 1)
        return 0;
    return FWU_METADATA_ReadDevice("/dev/mtd3", record) == 1 ? 0 : 1;
}

int FWU_METADATA_WriteDevice(const char* device, const uint8_t* record)
{
    // A fresh file of our own: a fixed name in /tmp could be a planted link.
    BoardPath tmpl("/tmp/fwu_mdata.XXXXXX");
    if (!tmpl.ok())
        return -1;
    char tmp[1024];
    std::snprintf(tmp, sizeof tmp, "%s", tmpl.c_str());
    // mkstemp replaces the X's in place, hence the writable array instead of the BoardPath text.
    int fd = mkstemp(tmp);
    if (fd < 0)
        return -1;
    std::size_t put = 0;
    while (put < kFwuMetadataSize) {
        ssize_t w = write(fd, record + put, kFwuMetadataSize - put);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        put += static_cast<std::size_t>(w);
    }
    close(fd);
    if (put != kFwuMetadataSize) {
        unlink(tmp);
        return -1;
    }

    char dev[1100], file[1100], cmd[2400];
    int status = -1;
    if (BoardShell_Path(device, dev, sizeof dev) == 0 && BoardShell_Quote(tmp, file, sizeof file) == 0) {
        // NAND must be erased before it is programmed. Start 0 with count 0 means the whole
        // device.
        std::snprintf(cmd, sizeof cmd, "flash_erase %s 0 0 > /dev/null 2>&1", dev);
        BoardShell_Run(cmd);
        // The -p option pads the 120 bytes to a full page, the smallest unit nandwrite writes.
        std::snprintf(cmd, sizeof cmd, "nandwrite -p %s %s > /dev/null 2>&1", dev, file);
        status = BoardShell_Run(cmd);
    }
    unlink(tmp);
    return status;
}

int FWU_METADATA_Write(const uint8_t* record)
{
    uint8_t copy[kFwuMetadataSize];
    std::memcpy(copy, record, sizeof copy);
    // Always bytes 4 to 119, whatever metadata_size says: the reader checks that range.
    LeBytes_Put32(copy + kOffCrc, FWU_METADATA_Crc(copy));
    int first = FWU_METADATA_WriteDevice("/dev/mtd2", copy);
    int second = FWU_METADATA_WriteDevice("/dev/mtd3", copy);
    // One written copy is enough, because FWU_METADATA_Read accepts either.
    return first != 0 && second != 0 ? 1 : 0;
}

int FWU_METADATA_ActivateBank(uint8_t* record, uint32_t bank)
{
    FWU_METADATA_ActiveIndexSet(record, bank);
    FWU_METADATA_BankStateSet(record, bank, kFwuBankAccepted);
    FWU_METADATA_AcceptedSet(record, bank, 1);
    return FWU_METADATA_Write(record);
}

uint32_t FWU_METADATA_ActiveIndexGet(const uint8_t* record)
{
    return LeBytes_Get32(record + kOffActive);
}

void FWU_METADATA_ActiveIndexSet(uint8_t* record, uint32_t index)
{
    // Previous must be saved before active is overwritten: active 0 set to 1 leaves previous 0.
    LeBytes_Put32(record + kOffPrevious, LeBytes_Get32(record + kOffActive));
    LeBytes_Put32(record + kOffActive, index);
}

uint8_t FWU_METADATA_BankStateGet(const uint8_t* record, uint32_t bank)
{
    return bank < 2 ? record[kOffBankState + bank] : 255;
}

void FWU_METADATA_BankStateSet(uint8_t* record, uint32_t bank, uint8_t value)
{
    if (bank < 2)
        record[kOffBankState + bank] = value;
}

uint32_t FWU_METADATA_AcceptedGet(const uint8_t* record, uint32_t bank)
{
    return bank < 2 ? LeBytes_Get32(record + kOffAccepted[bank]) : 0;
}

void FWU_METADATA_AcceptedSet(uint8_t* record, uint32_t bank, uint32_t value)
{
    if (bank < 2)
        LeBytes_Put32(record + kOffAccepted[bank], value);
}

void FWU_METADATA_Dump(const uint8_t* record)
{
    std::printf("--- FWU Metadata Hex Dump (Size: %zu bytes) ---\n", kFwuMetadataSize);
    for (std::size_t i = 0; i < kFwuMetadataSize; ++i) {
        std::printf("%02x ", record[i]);
        // 120 bytes give seven lines of 16 and one of 8, which the last newline ends.
        if ((i + 1) % 16 == 0)
            std::printf("\n");
    }
    std::printf("\n");
}
