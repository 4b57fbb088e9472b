// What the Bluetooth host keeps on flash: the local name, the bonds the chip
// hands out, the order in which bonded devices were last used and the last
// A2DP device.
#include "fxcore/core/base/atomic_file.h"
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/net/ble/ble_task_state.h"
#include "platform/board/board_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// The event loop writes bond files and last_device.bda under this same directory with paths of its
// own; both must change together.
constexpr char kDir[] = "/usr/local/R382/UserData/Ble";
constexpr char kPrefix[] = "ble_nvram_";
// Counted in bytes, not characters, and without the terminator.
constexpr std::size_t kNameMax = 31;
constexpr std::size_t kBondMax = 1024;
// A bond file up to this size goes to the chip in one command; a larger one is cut into pieces of
// kChunk bytes.
constexpr std::size_t kWholeMax = 240;
constexpr std::size_t kChunk = 128;
// Bond ids, order and name files hold the chip's link keys and the user's devices.
constexpr mode_t kFileMode = 0600;

// Not recursive: a function that takes it must not be called while it is held. That is why
// s_SendName, which reads the name through BleTask_LocalNameGet, runs after the lock is released.
std::mutex s_Lock;  // name buffer and bond order
char s_Name[kNameMax + 1];
// Most recently used first; the first s_OrderCount entries are valid.
uint16_t s_Order[kBleMaxBonds];
int s_OrderCount = 0;

std::string s_Path(const char* file)
{
    return std::string(kDir) + "/" + file;
}

void s_MakeDir()
{
    BoardPath dir(kDir);
    // With an error code the call does not throw. A directory that cannot be made shows up later
    // as a failed write.
    std::error_code ec;
    if (dir.ok())
        std::filesystem::create_directories(dir.c_str(), ec);
}

// Up to size bytes of an instrument file; -1 when it cannot be read.
ssize_t s_Read(const std::string& path, void* out, std::size_t size)
{
    BoardPath real(path.c_str());
    std::FILE* f = real.ok() ? std::fopen(real.c_str(), "rb") : nullptr;
    if (!f)
        return -1;
    std::size_t n = std::fread(out, 1, size, f);
    std::fclose(f);
    return static_cast<ssize_t>(n);
}

bool s_Write(const std::string& path, const void* data, std::size_t len)
{
    s_MakeDir();
    return AtomicFile_Replace(path.c_str(), data, len, nullptr, kFileMode) == kAtomicOk;
}

// Removes an instrument file, with "[BleTask] Removed %s" when it existed.
void s_Remove(const std::string& path)
{
    BoardPath real(path.c_str());
    if (real.ok() && unlink(real.c_str()) == 0)
        std::printf("[BleTask] Removed %s\n", path.c_str());
}

// The bond id of a "ble_nvram_<hex>.dat" name, or 0.
uint16_t s_IdOfName(const char* name)
{
    // sizeof counts the terminator, which must not take part in the comparison.
    std::size_t plen = sizeof kPrefix - 1;
    if (std::strncmp(name, kPrefix, plen) != 0)
        return 0;
    const char* hex = name + plen;
    std::size_t digits = std::strspn(hex, "0123456789abcdefABCDEF");
    // The suffix must follow the digits directly, so a temporary or backup name with anything
    // after .dat is rejected. Eight digits at most keep the value within 32 bits.
    if (digits == 0 || digits > 8 || std::strcmp(hex + digits, ".dat") != 0)
        return 0;
    unsigned long v = std::strtoul(std::string(hex, digits).c_str(), nullptr, 16);
    // Zero is the "no bond" answer throughout, so it cannot be a valid id. "001A" gives 26, while
    // "00010000" is 65536 and gives 0.
    return (v >= 1 && v <= 65535) ? static_cast<uint16_t>(v) : 0;
}

std::string s_BondPath(uint16_t id)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%04X.dat", kPrefix, id);
    return s_Path(name);
}

// Directory entries whose names start with the bond prefix (at most max).
std::vector<std::string> s_BondFileNames(std::size_t max)
{
    // Looks at the prefix alone, so it also returns names that s_IdOfName would refuse.
    std::vector<std::string> names;
    BoardPath dir(kDir);
    DIR* d = dir.ok() ? opendir(dir.c_str()) : nullptr;
    if (!d)
        return names;
    while (struct dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, kPrefix, sizeof kPrefix - 1) == 0 && names.size() < max)
            names.push_back(e->d_name);
    }
    closedir(d);
    return names;
}

// Rewrites "bond_order.txt"; the lock is held.
void s_SaveOrder()
{
    std::string text;
    // Four hex digits, the newline and the terminator take six bytes.
    char line[8];
    for (int i = 0; i < s_OrderCount; ++i) {
        std::snprintf(line, sizeof line, "%04X\n", s_Order[i]);
        text += line;
    }
    std::string path = s_Path("bond_order.txt");
    // A failed write is only logged; the order in memory stays in force for this run.
    if (!s_Write(path, text.data(), text.size()))
        std::printf("[BleTask] Error: Failed to save %s\n", path.c_str());
}

// Removes id from the order; the lock is held. True when it was there.
bool s_OrderRemove(uint16_t id)
{
    for (int i = 0; i < s_OrderCount; ++i) {
        if (s_Order[i] == id) {
            // Closes the gap so that the remaining ids keep their relative age.
            std::memmove(s_Order + i, s_Order + i + 1, sizeof s_Order[0] * (s_OrderCount - i - 1));
            --s_OrderCount;
            return true;
        }
    }
    return false;
}

// Call without s_Lock held. With the port closed nothing is sent, and the name stays in the
// buffer.
void s_SendName()
{
    int fd = BleTask_PortFd();
    if (fd < 0)
        return;
    std::string name = BleTask_LocalNameGet();
    BleTask_SendCommand(fd, 0x00, 0x12, name.data(), name.size());
    std::printf("[BleTask] Sent Local Name: %.*s\n", static_cast<int>(name.size()), name.data());
}

}  // namespace

// Stores at most 31 bytes and never leaves a UTF-8 character cut in half at the end. Null or empty
// text leaves the buffer empty, which readers take as the default name.
void BleTask_LocalNameSetBuffer(const char* text)
{
    std::lock_guard<std::mutex> g(s_Lock);
    // Clearing the whole buffer supplies the terminator, since the copy below writes no more than
    // 31 of its 32 bytes.
    std::memset(s_Name, 0, sizeof s_Name);
    if (!text)
        return;
    std::size_t n = strnlen(text, kNameMax);
    std::memcpy(s_Name, text, n);
    if (n == 0)
        return;
    // Steps back over continuation bytes (10xxxxxx) to the byte that starts the last character.
    std::size_t lead = n - 1;
    while (lead > 0 && (static_cast<uint8_t>(s_Name[lead]) & 0xC0) == 0x80)
        --lead;
    uint8_t b = static_cast<uint8_t>(s_Name[lead]);
    // The high bits of the lead byte give the character's full length. With 30 ASCII letters and a
    // two-byte character, the cut at 31 keeps just its first byte: lead is 30, 30 + 2 exceeds 31,
    // and that byte is cleared, leaving 30 letters.
    std::size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    if (lead + len > n)
        std::memset(s_Name + lead, 0, sizeof s_Name - lead);
}

void BleTask_LocalNameLoad(void)
{
    s_MakeDir();
    char buf[kNameMax + 1] = {};
    // Reading one byte less than the zeroed buffer keeps the text terminated.
    ssize_t n = s_Read(s_Path("local_name.txt"), buf, kNameMax);
    if (n > 0) {
        BleTask_LocalNameSetBuffer(buf);
        std::printf("[BleTask] Loaded local name '%s'\n", BleTask_LocalNameGet());
    }
}

// Returns a copy private to the calling thread, so another thread may change the name meanwhile.
// The pointer's text is replaced by the same thread's next call.
const char* BleTask_LocalNameGet(void)
{
    thread_local char copy[kNameMax + 1];
    std::lock_guard<std::mutex> g(s_Lock);
    const char* name = s_Name[0] ? s_Name : kBleDefaultName;
    // The copy has no length check of its own, so kBleDefaultName must fit in 31 bytes plus the
    // terminator.
    std::memcpy(copy, name, std::strlen(name) + 1);
    return copy;
}

// Gives -1 for null or empty text alone. A failed write is logged, yet the new name is still used,
// sent to the chip and answered with 0.
int BleTask_LocalNameSave(const char* text)
{
    if (!text || !*text)
        return -1;
    BleTask_LocalNameSetBuffer(text);
    // Taken back from the buffer so that the file holds the shortened form, and so that the flash
    // write runs outside the lock.
    char stored[kNameMax + 1];
    {
        std::lock_guard<std::mutex> g(s_Lock);
        std::memcpy(stored, s_Name, sizeof stored);
    }
    std::string path = s_Path("local_name.txt");
    if (s_Write(path, stored, std::strlen(stored)))
        std::printf("[BleTask] Saved local name '%s' to %s\n", stored, path.c_str());
    else
        std::printf("[BleTask] Error: Failed to save local name.\n");
    s_SendName();
    return 0;
}

void BleTask_LocalNameReset(void)
{
    {
        std::lock_guard<std::mutex> g(s_Lock);
        // With the buffer empty, s_SendName below sends the default name.
        std::memset(s_Name, 0, sizeof s_Name);
    }
    s_Remove(s_Path("local_name.txt"));
    s_SendName();
}

// The files on flash decide which bonds exist, not the order list. Ids come in directory order,
// which says nothing about age, and entries beyond kBleMaxBonds are left out.
int BleTask_BondList(uint16_t ids[kBleMaxBonds])
{
    int n = 0;
    BoardPath dir(kDir);
    DIR* d = dir.ok() ? opendir(dir.c_str()) : nullptr;
    if (!d)
        return 0;
    while (struct dirent* e = readdir(d)) {
        uint16_t id = s_IdOfName(e->d_name);
        if (id != 0 && n < kBleMaxBonds)
            ids[n++] = id;
    }
    closedir(d);
    return n;
}

uint16_t BleTask_BondFindByAddress(const uint8_t bda[6])
{
    uint16_t ids[kBleMaxBonds];
    int n = BleTask_BondList(ids);
    for (int i = 0; i < n; ++i) {
        uint8_t head[8];
        // A file too short to hold the id and an address cannot match and is skipped.
        if (s_Read(s_BondPath(ids[i]), head, sizeof head) != static_cast<ssize_t>(sizeof head))
            continue;
        bool same = true;
        // Bytes 2 to 7 of a bond file hold the address in the reverse order of bda: for 11 22 33
        // 44 55 66 the file must contain 66 55 44 33 22 11.
        for (int k = 0; k < 6 && same; ++k)
            same = head[2 + k] == bda[5 - k];
        if (same)
            return ids[i];
    }
    return 0;
}

// Moves an id to the front, adding it if it is new, and saves the list.
void BleTask_BondOrderTouch(uint16_t id)
{
    std::lock_guard<std::mutex> g(s_Lock);
    // Already the newest: returning here avoids a flash write on each reconnect of the same
    // device.
    if (s_OrderCount > 0 && s_Order[0] == id)
        return;
    s_OrderRemove(id);
    // Leaves room for the new front entry. In a full list a new id pushes out the last one, while
    // touching C in A, B, C gives C, A, B with nothing lost.
    int keep = std::min(s_OrderCount, kBleMaxBonds - 1);
    std::memmove(s_Order + 1, s_Order, sizeof s_Order[0] * keep);
    s_Order[0] = id;
    s_OrderCount = keep + 1;
    s_SaveOrder();
}

void BleTask_BondOrderLoad(void)
{
    char buf[1024] = {};
    ssize_t n = s_Read(s_Path("bond_order.txt"), buf, sizeof buf - 1);
    std::lock_guard<std::mutex> g(s_Lock);
    // Cleared before the result is checked, so a missing or empty file gives an empty order.
    s_OrderCount = 0;
    if (n <= 0)
        return;
    char* p = buf;
    while (s_OrderCount < kBleMaxBonds) {
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 16);
        // strtoul skips the newlines between ids; when it consumes nothing, the text has ended or
        // is not a number.
        if (end == p)
            break;
        s_Order[s_OrderCount++] = static_cast<uint16_t>(v);
        p = end;
    }
}

// The caller's array must have room for kBleMaxBonds ids, newest first; the return value tells how
// many were written.
int BleTask_BondOrderGet(uint16_t ids[kBleMaxBonds])
{
    std::lock_guard<std::mutex> g(s_Lock);
    std::memcpy(ids, s_Order, sizeof s_Order[0] * s_OrderCount);
    return s_OrderCount;
}

int BleTask_BondDeleteOldest(uint16_t keep)
{
    return BleTask_BondDeleteOldestAt(keep, BleTask_PortFd());
}

// Deletes the least recently used bond from the chip, from flash and from the order. Returns 1
// when one was chosen and 0 when there are no bonds or each is protected, which is what ends the
// loop in s_BondData.
int BleTask_BondDeleteOldestAt(uint16_t keep, int fd)
{
    uint16_t ids[kBleMaxBonds];
    int n = BleTask_BondList(ids);
    uint16_t connected = 0, last = 0;
    {
        BtLinkDevices& dev = BleTask_Devices();
        uint8_t cbda[6], lbda[6];
        bool hasConnected, hasLast;
        {
            // The addresses are copied out so that the file search below runs without this lock,
            // and so that it is never held together with s_Lock here.
            std::lock_guard<std::mutex> g(dev.lock);
            hasConnected = dev.a2dp_connected;
            hasLast = dev.has_last;
            std::memcpy(cbda, dev.connected_bda, 6);
            std::memcpy(lbda, dev.last_bda, 6);
        }
        if (hasConnected)
            connected = BleTask_BondFindByAddress(cbda);
        if (hasLast)
            last = BleTask_BondFindByAddress(lbda);
    }
    std::lock_guard<std::mutex> g(s_Lock);
    int victim = -1, victimAge = -1;
    for (int i = 0; i < n; ++i) {
        uint16_t id = ids[i];
        // The id to keep, the connected device and the last device are passed over. An id of 0
        // means there is none and protects nothing.
        if ((keep != 0 && id == keep) || (connected != 0 && id == connected) || (last != 0 && id == last))
            continue;
        // A bond missing from the order counts as older than any listed one, since list positions
        // stop at kBleMaxBonds - 1. With files 3, 5 and 9 and the order 5, 9, bond 3 is deleted;
        // were it listed first, 9 would go.
        int age = kBleMaxBonds;
        for (int k = 0; k < s_OrderCount; ++k)
            if (s_Order[k] == id) {
                age = k;
                break;
            }
        // The strict comparison means that among several unlisted bonds the first one found is
        // taken.
        if (age > victimAge) {
            victim = i;
            victimAge = age;
        }
    }
    if (victim < 0)
        return 0;
    uint16_t id = ids[victim];
    // The chip is told before the file goes; a negative fd skips this and leaves the file and
    // order work.
    if (fd >= 0) {
        uint8_t payload[2] = {static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8)};
        BleTask_SendCommand(fd, 0x00, 0x06, payload, sizeof payload);
    }
    BoardPath real(s_BondPath(id).c_str());
    if (real.ok())
        unlink(real.c_str());
    s_OrderRemove(id);
    s_SaveOrder();
    std::printf("[BleTask] Deleted oldest bond ID: 0x%04X (%u stored before)\n", id, static_cast<unsigned>(n));
    return 1;
}

// Hands the stored bonds to the chip one file at a time, taking the id from the file's first two
// bytes rather than from its name.
void BleTask_BondsPush(void)
{
    if (BleTask_PortFd() < 0)
        return;
    for (const std::string& name : s_BondFileNames(SIZE_MAX)) {
        uint8_t data[kBondMax];
        ssize_t len = s_Read(s_Path(name.c_str()), data, sizeof data);
        // Covers unreadable files (-1), empty ones and those too short to hold an id.
        if (len <= 1)
            continue;
        int fd = BleTask_PortFd();
        uint16_t id = static_cast<uint16_t>(data[0] | (data[1] << 8));
        std::size_t n = static_cast<std::size_t>(len);
        if (n <= kWholeMax) {
            BleTask_SendCommand(fd, 0x00, 0x05, data, n);
        } else {
            // The two id bytes are not part of the split data; each chunk repeats them, followed
            // by a little-endian offset. A 300-byte file has 298 bytes to split and goes out as
            // 128 at offset 0, 128 at 256 - 128 and 42 at 256.
            for (std::size_t off = 0; off < n - 2; off += kChunk) {
                std::size_t piece = std::min(kChunk, n - 2 - off);
                uint8_t chunk[4 + kChunk] = {data[0], data[1], static_cast<uint8_t>(off & 0xFF),
                                             static_cast<uint8_t>(off >> 8)};
                std::memcpy(chunk + 4, data + 2 + off, piece);
                BleTask_SendCommand(fd, 0x00, 0x17, chunk, 4 + piece);
                // Spaces the chunks out so they do not follow one another without a gap; a longer
                // pause follows each finished bond.
                BleTask_SleepMs(20);
            }
        }
        std::printf("[BleTask] Restored NVRAM Data for ID: 0x%04X (Len: %zu)\n", id, n);
        BleTask_SleepMs(50);
    }
}

void BleTask_BondsClear(void)
{
    {
        BtLinkDevices& dev = BleTask_Devices();
        std::lock_guard<std::mutex> g(dev.lock);
        // The remembered device goes first, so the idle step of the event loop finds nothing to
        // page.
        dev.has_last = false;
        std::memset(dev.last_bda, 0, sizeof dev.last_bda);
    }
    s_Remove(s_Path("last_device.bda"));
    {
        std::lock_guard<std::mutex> g(s_Lock);
        // Emptied in memory as well as on flash; otherwise the next BleTask_BondOrderTouch would
        // write the old ids back.
        s_OrderCount = 0;
    }
    BoardPath order(s_Path("bond_order.txt").c_str());
    if (order.ok())
        unlink(order.c_str());
    for (const std::string& name : s_BondFileNames(kBleMaxBonds))
        s_Remove(s_Path(name.c_str()));
}

int BleTask_LastDeviceLoad(void)
{
    s_MakeDir();
    // An address counts only when exactly six bytes were read and at least one of them is not
    // zero.
    auto valid = [](const uint8_t* b, ssize_t n) {
        return n == 6 && std::any_of(b, b + 6, [](uint8_t x) { return x != 0; });
    };
    // One byte more than an address, so a file that is too long reads as 7 and fails the check.
    uint8_t bda[7];
    const std::string now = s_Path("last_device.bda");
    const std::string old = s_Path("last_phone.bda");
    bool found = valid(bda, s_Read(now, bda, sizeof bda));
    // The older file name is tried only when the current one gives no usable address; its content
    // is then saved under the current name.
    if (!found && valid(bda, s_Read(old, bda, sizeof bda))) {
        found = true;
        std::printf("[BleTask] Migrating %s -> %s\n", old.c_str(), now.c_str());
        if (s_Write(now, bda, 6))
            std::printf("[BleTask] Saved last device BDA to %s\n", now.c_str());
        BoardPath real(old.c_str());
        if (real.ok())
            unlink(real.c_str());
    }
    BtLinkDevices& dev = BleTask_Devices();
    std::lock_guard<std::mutex> g(dev.lock);
    // Also set when nothing was found, so an earlier value does not survive a load. last_bda then
    // keeps its bytes and must be read only with has_last.
    dev.has_last = found;
    if (found) {
        std::memcpy(dev.last_bda, bda, 6);
        std::printf("[BleTask] Loaded last device BDA %02X:%02X:%02X:%02X:%02X:%02X for auto-reconnect\n", bda[5],
                    bda[4], bda[3], bda[2], bda[1], bda[0]);
    }
    return found ? 1 : 0;
}

// Leaves bda untouched when it returns 0, so callers must check the result before using it.
int BleTask_LastDeviceGet(uint8_t bda[6])
{
    BtLinkDevices& dev = BleTask_Devices();
    std::lock_guard<std::mutex> g(dev.lock);
    if (dev.has_last)
        std::memcpy(bda, dev.last_bda, 6);
    return dev.has_last ? 1 : 0;
}
