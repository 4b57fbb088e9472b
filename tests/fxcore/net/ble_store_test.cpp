// The Bluetooth host's serial packet writer and what it keeps on flash: the
// local name, bonds, bond order and last device; the SoC's unique id.
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/net/ble/ble_task_state.h"
#include "fxcore/net/ble/uid.h"

#include "support/board_fixture.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the frames the host writes to its serial port and the files it keeps, with a
// pseudo-terminal as the port and TestBoard's directory as the file system. The host writes to the
// slave side; the tests read the master side, and Packets turns the bytes into frames that can be
// compared. Port, name and device record outlive a test, so the tests that depend on them begin
// with ResetHost. A test that registers a Pty as the port sets the port back to -1 before that Pty
// closes.
constexpr char kBle[] = "/usr/local/R382/UserData/Ble/";

// A raw pseudo-terminal pair: the host writes to slave, the test reads master.
struct Pty {
    int master = -1, slave = -1;
    Pty()
    {
        // O_NOCTTY keeps the terminal from becoming the process's controlling terminal. grantpt
        // and unlockpt must run before the slave side can be opened.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
        struct termios t = {};
        tcgetattr(slave, &t);
        // Without raw mode the terminal layer would change the frames, for example by sending 0x0A
        // as 0x0D 0x0A, and would echo what the test writes.
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    ~Pty()
    {
        close(slave);
        close(master);
    }
    // Everything that arrives within ms of quiet.
    std::vector<uint8_t> Drain(int ms = 100) const
    {
        std::vector<uint8_t> out;
        uint8_t buf[4096];
        struct pollfd p = {master, POLLIN, 0};
        while (poll(&p, 1, ms) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
};

// Fields stand in wire order, code before group, while BleTask_SendCommand takes the group first.
struct Packet {
    uint8_t code, group;
    std::vector<uint8_t> payload;
};

// Splits WICED packets; fails the test on a broken frame.
std::vector<Packet> Packets(const std::vector<uint8_t>& bytes)
{
    std::vector<Packet> out;
    std::size_t i = 0;
    while (i + 5 <= bytes.size()) {
        EXPECT_EQ(bytes[i], 0x19) << "at " << i;
        // EXPECT only records the failure and goes on, so the break is needed to keep from reading
        // a length out of unrelated bytes.
        if (bytes[i] != 0x19)
            break;
        // Low byte first: 19 0F 00 00 00 is code 0x0F, group 0 and no payload, five bytes in all.
        std::size_t n = bytes[i + 3] | (bytes[i + 4] << 8);
        // A packet cut short leaves i at its start, so the check after the loop reports it as
        // trailing bytes.
        if (i + 5 + n > bytes.size())
            break;
        out.push_back({bytes[i + 1], bytes[i + 2], std::vector<uint8_t>(bytes.begin() + i + 5, bytes.begin() + i + 5 + n)});
        i += 5 + n;
    }
    EXPECT_EQ(i, bytes.size()) << "trailing bytes";
    return out;
}

// Builds a bond file: the id at 0, low byte first, the address at 2, most significant byte first,
// and from 8 on a pattern that changes with every byte. The id is written without a check, so size
// must be at least 2.
std::string Bond(uint16_t id, const std::vector<uint8_t>& bda_msb_first, std::size_t size)
{
    std::string s(size, '\0');
    s[0] = static_cast<char>(id & 0xFF);
    s[1] = static_cast<char>(id >> 8);
    for (std::size_t k = 0; k < 6 && 2 + k < size; ++k)
        s[2 + k] = static_cast<char>(bda_msb_first[k]);
    for (std::size_t k = 8; k < size; ++k)
        s[k] = static_cast<char>(k * 7);
    return s;
}

// Gives the path as the host sees it, with the id as four hex digits: 0x11 becomes
// ble_nvram_0011.dat. Use board.path on it before a direct file call.
std::string BondName(uint16_t id)
{
    char name[64];
    std::snprintf(name, sizeof name, "%sble_nvram_%04X.dat", kBle, id);
    return name;
}

// A missing file gives -1, which equals no mode, so a check for 0600 also proves that the file
// exists.
int ModeOf(const std::string& path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Leaves the bond order in memory as it is; a test that depends on the order loads it itself.
void ResetHost()
{
    BleTask_SetPortFd(-1);
    BleTask_LocalNameSetBuffer("");
    BtLinkDevices& d = BleTask_Devices();
    std::lock_guard<std::mutex> g(d.lock);
    d.a2dp_connected = false;
    d.has_last = false;
}

}  // namespace

TEST(BleTransport, PacketsOfFourThreadsNeverInterleave)
{
    Pty pty;
    // Atomic because two threads use it. The plain vector below is enough for the bytes, as the
    // test reads it only after joining the reader.
    std::atomic<bool> done{false};
    std::vector<uint8_t> got;
    std::thread reader([&] {
        uint8_t buf[4096];
        struct pollfd p = {pty.master, POLLIN, 0};
        // After done is set, reading goes on until 50 ms pass without a byte, so the last packets
        // are not lost. The reader runs alongside the senders because a pseudo-terminal buffers
        // only a limited amount.
        while (!done || poll(&p, 1, 50) > 0) {
            if (poll(&p, 1, 10) > 0) {
                ssize_t n = read(pty.master, buf, sizeof buf);
                if (n > 0)
                    got.insert(got.end(), buf, buf + n);
            }
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Lengths vary between 1 and 300 and the fill is the sender's number. Thread 1,
                // step 9 sends 1 + (333 + 11) % 300 = 45 bytes of 0x01.
                std::vector<uint8_t> payload(1 + (i * 37 + t * 11) % 300, static_cast<uint8_t>(t));
                EXPECT_EQ(BleTask_SendCommand(pty.slave, 0x02, static_cast<uint8_t>(0x10 + t), payload.data(),
                                              payload.size()),
                          0);
            }
        });
    }
    // The senders must be finished before done is set, or the reader could stop in a pause between
    // two packets.
    for (std::thread& s : senders)
        s.join();
    done = true;
    reader.join();
    std::vector<Packet> packets = Packets(got);
    ASSERT_EQ(packets.size(), 200u);
    for (const Packet& p : packets) {
        // The code names the sending thread, so every payload byte can be held against it. A mixed
        // frame would show here, or earlier as a bad start byte or length.
        int t = p.code - 0x10;
        EXPECT_EQ(p.group, 0x02);
        for (uint8_t b : p.payload)
            ASSERT_EQ(b, t);
    }
    // A closed port and a header-only command.
    EXPECT_EQ(BleTask_SendCommand(-1, 0, 0x0F, nullptr, 0), -1);
    EXPECT_EQ(BleTask_SendCommand(pty.slave, 0x00, 0x0F, nullptr, 0), 0);
    EXPECT_EQ(pty.Drain(), (std::vector<uint8_t>{0x19, 0x0F, 0x00, 0x00, 0x00}));
}

TEST(BleTransport, BootLoaderCommandWait)
{
    Pty pty;
    // An HCI reset: packet type 0x01, opcode 0x0C03 with its low byte first, and no parameters.
    const uint8_t reset[] = {0x01, 0x03, 0x0C, 0x00};
    // The answers are command-complete events: 04 0E 04 01, the opcode with its low byte first,
    // then the status. The first row puts a stray 0xFF in front, which the wait has to skip. The
    // third answers for opcode 0xFC2E, which was not sent, so the wait must run out.
    struct Case {
        const char* name;
        std::vector<uint8_t> answer;  // what the chip answers (empty: nothing)
        bool run;
        int rc;
        const char* line;
    } cases[] = {
        {"status 0 after noise", {0xFF, 0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}, true, 0, nullptr},
        {"status 0x12", {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x12}, true, -1, "HCI Error Status: 12"},
        {"another opcode only", {0x04, 0x0E, 0x04, 0x01, 0x2E, 0xFC, 0x00}, true, -1, "HCI Response Timeout"},
        {"stop requested", {}, false, -1, "HCI wait aborted by stop request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Discards what the last row left in the terminal, so that the chip thread reads this
        // row's command.
        pty.Drain(10);
        BleTask_SetRunFlag(c.run);
        std::thread chip([&] {
            uint8_t cmd[4];
            struct pollfd p = {pty.master, POLLIN, 0};
            // Answers only after the whole command is in. The poll gives up after a second, so
            // join returns even if no command arrives.
            if (poll(&p, 1, 1000) > 0 && read(pty.master, cmd, sizeof cmd) == 4 && !c.answer.empty())
                EXPECT_EQ(write(pty.master, c.answer.data(), c.answer.size()), static_cast<ssize_t>(c.answer.size()));
        });
        // No row expects -9, so a result that was never stored would fail.
        int rc = -9;
        std::string out = StdoutOf([&] { rc = BleTask_HciCommandWait(pty.slave, reset, sizeof reset); });
        chip.join();
        EXPECT_EQ(rc, c.rc) << out;
        if (c.line)
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    BleTask_SetRunFlag(0);
}

TEST(BleTransport, UartOpenKeepsThePortAwake)
{
    TestBoard board;
    Pty pty;
    fs::create_directories(board.path("/sys/class/tty/ttySTM2/device/power"));
    fs::create_directories(board.path("/dev"));
    // The port's name under the board's root leads to the slave side, so the open call gets a real
    // terminal whose settings can be read back.
    fs::create_symlink(ptsname(pty.master), board.path("/dev/ttySTM2"));
    int fd = -1;
    StdoutOf([&] { fd = BleTask_UartOpen(); });
    ASSERT_GE(fd, 0);
    // The value "on" keeps the kernel from suspending the device while it is idle.
    EXPECT_EQ(board.read("/sys/class/tty/ttySTM2/device/power/control"), "on\n");
    struct termios t = {};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    // The character size is a field of several bits, so it is masked out and compared as a whole.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    close(fd);
    // With the link removed the open must fail. fd still holds the old number, so the -1 below can
    // only come from the second call.
    fs::remove(board.path("/dev/ttySTM2"));
    std::string out = StdoutOf([&] { fd = BleTask_UartOpen(); });
    EXPECT_EQ(fd, -1);
    EXPECT_NE(out.find("Error opening UART"), std::string::npos);
}

TEST(BleLocalName, CutsAtCharactersAndKeepsItsFile)
{
    TestBoard board;
    ResetHost();
    const std::string a29(29, 'a');
    // The buffer keeps 31 bytes and drops a character that does not fit as a whole. 29 + 3 = 32 is
    // too long, so 29 stay and the b behind is not moved up; 28 + 3 = 31 fits; 28 + 4 = 32 leaves
    // 28.
    struct {
        std::string text, stored;
    } cases[] = {
        {a29 + "\xE3\x81\x82" + "b", a29},                        // 3-byte character at bytes 30..32
        {std::string(30, 'a') + "\xC3\xA9", std::string(30, 'a')}, // 2-byte cut after its lead
        {std::string(28, 'a') + "\xE3\x81\x82", std::string(28, 'a') + "\xE3\x81\x82"},  // fits exactly
        {std::string(28, 'a') + "\xF0\x9F\x8E\xB8", std::string(28, 'a')},              // 4-byte cut
        {std::string(40, 'x'), std::string(31, 'x')},
        {"Studio", "Studio"},
    };
    for (auto& c : cases) {
        BleTask_LocalNameSetBuffer(c.text.c_str());
        EXPECT_EQ(std::string(BleTask_LocalNameGet()), c.stored) << c.text;
    }
    // An empty buffer reads back as the default name.
    BleTask_LocalNameSetBuffer("");
    EXPECT_STREQ(BleTask_LocalNameGet(), "MARVIT");

    // Null and empty names are refused before a file is made.
    EXPECT_EQ(BleTask_LocalNameSave(nullptr), -1);
    EXPECT_EQ(BleTask_LocalNameSave(""), -1);
    EXPECT_FALSE(fs::exists(board.path(std::string(kBle) + "local_name.txt")));

    // Saved 0600; sent to the chip with the port open.
    Pty pty;
    BleTask_SetPortFd(pty.slave);
    std::string out = StdoutOf([&] { EXPECT_EQ(BleTask_LocalNameSave((a29 + "\xE3\x81\x82").c_str()), 0); });
    const std::string file = std::string(kBle) + "local_name.txt";
    // The file holds the name after the cut, with no line end, and the packet below carries the
    // same bytes with no closing zero.
    EXPECT_EQ(board.read(file), a29);
    EXPECT_EQ(ModeOf(board.path(file)), 0600);
    EXPECT_NE(out.find("[BleTask] Saved local name '" + a29 + "' to " + file), std::string::npos) << out;
    EXPECT_NE(out.find("[BleTask] Sent Local Name: " + a29), std::string::npos) << out;
    std::vector<Packet> sent = Packets(pty.Drain());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].group, 0x00);
    EXPECT_EQ(sent[0].code, 0x12);
    EXPECT_EQ(std::string(sent[0].payload.begin(), sent[0].payload.end()), a29);

    // Loaded back at start; reset removes it and sends the default.
    BleTask_LocalNameSetBuffer("");
    out = StdoutOf([] { BleTask_LocalNameLoad(); });
    EXPECT_EQ(std::string(BleTask_LocalNameGet()), a29);
    EXPECT_NE(out.find("[BleTask] Loaded local name '" + a29 + "'"), std::string::npos);
    out = StdoutOf([] { BleTask_LocalNameReset(); });
    EXPECT_FALSE(fs::exists(board.path(file)));
    EXPECT_NE(out.find("[BleTask] Removed " + file), std::string::npos);
    sent = Packets(pty.Drain());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::string(sent[0].payload.begin(), sent[0].payload.end()), "MARVIT");
    BleTask_SetPortFd(-1);
}

TEST(BleBonds, LeastRecentlyUsedGoesFirst)
{
    TestBoard board;
    ResetHost();
    // Index 0 stays unused, so that an index is also a bond id.
    std::vector<uint8_t> addr[7];
    for (int i = 1; i <= 6; ++i) {
        addr[i] = {0x10, 0x20, 0x30, 0x40, 0x50, static_cast<uint8_t>(i)};
        board.write(BondName(static_cast<uint16_t>(i)), Bond(static_cast<uint16_t>(i), addr[i], 100));
    }
    board.write(std::string(kBle) + "ble_nvram_0000.dat", "xx");   // id 0: not a bond
    board.write(std::string(kBle) + "ble_nvram_0007.dat.bak", "xx");
    // Most recent first. Bonds 4 and 6 have files but are left out of the order.
    board.write(std::string(kBle) + "bond_order.txt", "0003\n0001\n0005\n0002\n");
    uint16_t ids[kBleMaxBonds];
    EXPECT_EQ(BleTask_BondList(ids), 6);

    // Found by address, least significant byte first.
    uint8_t bda4[6] = {4, 0x50, 0x40, 0x30, 0x20, 0x10};
    EXPECT_EQ(BleTask_BondFindByAddress(bda4), 4);
    uint8_t none[6] = {9, 9, 9, 9, 9, 9};
    // 0 can stand for not found because it is no valid bond id.
    EXPECT_EQ(BleTask_BondFindByAddress(none), 0);

    // Six at start-up: the two missing from the order go first, then the oldest listed.
    BleTask_BondOrderLoad();
    std::string out = StdoutOf([] {
        // The two calls remove 4 and 6; which of them goes first is left open.
        EXPECT_EQ(BleTask_BondDeleteOldest(0), 1);
        EXPECT_EQ(BleTask_BondDeleteOldest(0), 1);
    });
    EXPECT_FALSE(fs::exists(board.path(BondName(4))));
    EXPECT_FALSE(fs::exists(board.path(BondName(6))));
    EXPECT_NE(out.find("(6 stored before)"), std::string::npos) << out;
    EXPECT_NE(out.find("(5 stored before)"), std::string::npos) << out;

    // The kept id, the connected device and the last device are spared.
    {
        BtLinkDevices& d = BleTask_Devices();
        std::lock_guard<std::mutex> g(d.lock);
        d.has_last = true;
        // The last byte of a bond's address is its id, so this is bond 2, and the connected
        // address below is bond 5.
        const uint8_t last[6] = {2, 0x50, 0x40, 0x30, 0x20, 0x10};
        std::memcpy(d.last_bda, last, 6);
        d.a2dp_connected = true;
        const uint8_t conn[6] = {5, 0x50, 0x40, 0x30, 0x20, 0x10};
        std::memcpy(d.connected_bda, conn, 6);
    }
    Pty pty;
    BleTask_SetPortFd(pty.slave);
    // The order is 3, 1, 5, 2 with the oldest at the end. 2 is the last device, 5 is connected and
    // 1 is the id to keep, so 3 goes although it is the most recent.
    out = StdoutOf([] { EXPECT_EQ(BleTask_BondDeleteOldest(1), 1); });
    EXPECT_NE(out.find("[BleTask] Deleted oldest bond ID: 0x0003 (4 stored before)"), std::string::npos) << out;
    std::vector<Packet> sent = Packets(pty.Drain());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x06);
    EXPECT_EQ(sent[0].payload, (std::vector<uint8_t>{0x03, 0x00}));
    // Only spared bonds are left, so nothing can be deleted and the count is 0.
    StdoutOf([] { EXPECT_EQ(BleTask_BondDeleteOldest(1), 0); });
    BleTask_SetPortFd(-1);
    ResetHost();
    EXPECT_EQ(board.read(std::string(kBle) + "bond_order.txt"), "0001\n0005\n0002\n");
    EXPECT_EQ(ModeOf(board.path(std::string(kBle) + "bond_order.txt")), 0600);

    // Touch: already first leaves the file alone; another moves up; 32 at most.
    fs::remove(board.path(std::string(kBle) + "bond_order.txt"));
    BleTask_BondOrderTouch(1);
    EXPECT_FALSE(fs::exists(board.path(std::string(kBle) + "bond_order.txt")));
    // The whole list is written from memory, so the file comes back complete although it had been
    // removed.
    BleTask_BondOrderTouch(2);
    EXPECT_EQ(board.read(std::string(kBle) + "bond_order.txt"), "0002\n0001\n0005\n");
    // 40 new ids for 32 places: the newest, 0x127, is first and 0x108 is last. 0x100 to 0x107 and
    // the older 2, 1 and 5 have dropped out.
    for (uint16_t id = 0x100; id < 0x100 + 40; ++id)
        BleTask_BondOrderTouch(id);
    EXPECT_EQ(BleTask_BondOrderGet(ids), 32);
    EXPECT_EQ(ids[0], 0x100 + 39);
    EXPECT_EQ(ids[31], 0x100 + 8);

    // Clear: files, order and last device.
    board.write(std::string(kBle) + "last_device.bda", std::string("\x01\x02\x03\x04\x05\x06", 6));
    out = StdoutOf([] { BleTask_BondsClear(); });
    // The bond list comes from the files and the order from memory, so each is checked on its own.
    EXPECT_EQ(BleTask_BondList(ids), 0);
    EXPECT_EQ(BleTask_BondOrderGet(ids), 0);
    EXPECT_FALSE(fs::exists(board.path(std::string(kBle) + "last_device.bda")));
    EXPECT_NE(out.find("[BleTask] Removed /usr/local/R382/UserData/Ble/ble_nvram_0001.dat"), std::string::npos);
}

TEST(BleBonds, PushSendsWholeAndChunkedBonds)
{
    TestBoard board;
    ResetHost();
    const std::string small = Bond(0x0011, {1, 2, 3, 4, 5, 6}, 240);
    // 240 bytes go out in one packet with code 0x05, and 600 are split into packets with code
    // 0x17.
    const std::string big = Bond(0x0022, {6, 5, 4, 3, 2, 1}, 600);
    board.write(BondName(0x11), small);
    board.write(BondName(0x22), big);
    board.write(std::string(kBle) + "ble_nvram_0033.dat", "x");  // too short: skipped
    StdoutOf([] { BleTask_BondsPush(); });                       // port closed: nothing
    Pty pty;
    BleTask_SetPortFd(pty.slave);
    auto t0 = std::chrono::steady_clock::now();
    std::string out = StdoutOf([] { BleTask_BondsPush(); });
    auto took = std::chrono::steady_clock::now() - t0;
    BleTask_SetPortFd(-1);
    // The output is 245 + 643 = 888 bytes, which the terminal holds until it is read here, so no
    // reader thread is needed.
    std::vector<Packet> sent = Packets(pty.Drain());
    ASSERT_EQ(sent.size(), 6u) << out;
    // Sorted by code, since the test does not rely on which file is sent first.
    std::vector<Packet> whole, chunks;
    for (const Packet& p : sent)
        (p.code == 0x05 ? whole : chunks).push_back(p);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(std::string(whole[0].payload.begin(), whole[0].payload.end()), small);
    ASSERT_EQ(chunks.size(), 5u);
    std::string data;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // A chunk starts with the id and its offset, both low byte first. The offset counts from
        // behind the id in the file, which leaves 600 - 2 = 598 bytes: four chunks of 128 and one
        // of 86.
        const std::vector<uint8_t>& p = chunks[i].payload;
        EXPECT_EQ(chunks[i].code, 0x17);
        EXPECT_EQ(p[0], 0x22);
        EXPECT_EQ(p[1], 0x00);
        EXPECT_EQ(p[2] | (p[3] << 8), static_cast<int>(i * 128));
        EXPECT_EQ(p.size() - 4, i < 4 ? 128u : 86u);
        data.append(p.begin() + 4, p.end());
    }
    EXPECT_EQ(data, big.substr(2));
    EXPECT_NE(out.find("[BleTask] Restored NVRAM Data for ID: 0x0022 (Len: 600)"), std::string::npos) << out;
    EXPECT_NE(out.find("[BleTask] Restored NVRAM Data for ID: 0x0011 (Len: 240)"), std::string::npos) << out;
    // 20 ms after each chunk, 50 ms after each file.
    EXPECT_GE(took, std::chrono::milliseconds(5 * 20 + 2 * 50));
}

TEST(BleBonds, LastDeviceAndItsOlderName)
{
    const std::string path = std::string(kBle) + "last_device.bda";
    const std::string old = std::string(kBle) + "last_phone.bda";
    const std::string addr("\x66\x55\x44\x33\x22\x11", 6);
    // The two strings are what last_device.bda and last_phone.bda hold before the load. The zero
    // address is built with a count, because a literal would end at its first zero byte.
    struct {
        const char* name;
        std::string now, before;  // "-" for no file
        int found;
        bool migrated;
    } cases[] = {
        {"last device", addr, "-", 1, false},
        {"all zero ignored, old name migrated", std::string(6, '\0'), addr, 1, true},
        {"short file and none", "\x01\x02", "-", 0, false},
        {"none at all", "-", "-", 0, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBoard board;
        // Each row has its own board, but the device record is shared. Without the reset, a device
        // found in one row would still be there in the rows that expect none.
        ResetHost();
        if (c.now != "-")
            board.write(path, c.now);
        if (c.before != "-")
            board.write(old, c.before);
        int found = -1;
        std::string out = StdoutOf([&] { found = BleTask_LastDeviceLoad(); });
        EXPECT_EQ(found, c.found) << out;
        uint8_t bda[6];
        EXPECT_EQ(BleTask_LastDeviceGet(bda), c.found);
        // bda has no start value, so it is looked at only when a device was found.
        if (c.found) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(bda), 6), addr);
            EXPECT_NE(out.find("[BleTask] Loaded last device BDA 11:22:33:44:55:66 for auto-reconnect"),
                      std::string::npos)
                << out;
        }
        if (c.migrated) {
            EXPECT_NE(out.find("[BleTask] Migrating " + old + " -> " + path), std::string::npos) << out;
            EXPECT_NE(out.find("[BleTask] Saved last device BDA to " + path), std::string::npos) << out;
            EXPECT_EQ(board.read(path), addr);
            EXPECT_EQ(ModeOf(board.path(path)), 0600);
            // The old file goes once its address stands under the new name, so the next start
            // finds nothing to migrate.
            EXPECT_FALSE(fs::exists(board.path(old)));
        }
    }
    ResetHost();
}

TEST(Uid, ReadsTwelveBytesAtOffsetTwenty)
{
    TestBoard board;
    const std::string nvmem = "/sys/bus/nvmem/devices/stm32-romem0/nvmem";
    uint8_t id[12] = {};
    // These errors go to stderr, so that stream is captured here and not stdout.
    testing::internal::CaptureStderr();
    fs::remove(board.path(nvmem));
    EXPECT_EQ(UID_Get(id), 1);
    // 25 bytes leave 5 after offset 20, the count in the message below.
    board.write(nvmem, std::string(25, 'x'));
    EXPECT_EQ(UID_Get(id), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: Cannot open NVMEM device"), std::string::npos) << err;
    EXPECT_NE(err.find("Error: Read 5 bytes, expected 12 bytes"), std::string::npos) << err;

    std::string content(1024, '\0');
    // The length is given because the id begins with a zero byte, and a plain literal would come
    // out empty.
    const std::string uid("\x00\x3a\x00\x28\x32\x33\x51\x0a\x38\x36\x34\x30", 12);
    // The bytes around the id are zero, so a read from a wrong offset would not give the expected
    // id.
    content.replace(20, 12, uid);
    board.write(nvmem, content);
    std::string out = StdoutOf([&] { EXPECT_EQ(UID_Get(id), 0); });
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 12), uid);
    // The log shows only the first two bytes and the last one of the id.
    EXPECT_NE(out.find("STM32MP215D Silicon UID: 003A..30"), std::string::npos) << out;
}
