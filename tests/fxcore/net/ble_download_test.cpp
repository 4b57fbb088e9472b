// Bringing the controller up against the simulated chip: speeds, the reset's
// status, failed and cut records, the start events and a stop mid-download.
#include "fxcore/core/base/port.h"
#include "fxcore/net/ble/ble_task.h"

#include "support/board_fixture.h"
#include "support/child_process.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Where Download writes a test's own records. With an empty patch it writes nothing here, and the
// run goes through 251 chunks: 250 data records and the launch record.
constexpr char kPatch[] = "/usr/lib/firmware/mtb-example-btstack-threadx-audio-app_download.hcd";

// What one download leaves behind, gathered after the chip has stopped. The -9 in rc and the -1 in
// recordsAtStop mean that the step setting them was not reached.
struct ChipRun {
    int rc = -9;
    std::string out;
    std::vector<json> log;
    std::string power;  // the enable line's file afterwards
    int recordsAtStop = -1;  // records the chip had logged when the run flag cleared

    bool has(const std::string& s) const { return out.find(s) != std::string::npos; }
    // Speeds of the records the chip answered.
    std::vector<int> RecordSpeeds() const
    {
        std::vector<int> s;
        // contains comes first because reading a missing key of a const json object is undefined.
        // The launch record has opcode 0xFC4E and is left out, so a full run gives 250 speeds.
        for (const json& r : log)
            if (r.contains("record") && r["opcode"] == "0xFC4C" && r["answered"] == true)
                s.push_back(r["speed"]);
        return s;
    }
    int Count(const std::string& key) const
    {
        int n = 0;
        for (const json& r : log)
            n += r.contains(key);
        return n;
    }
};

// Lays a board, starts the chip with its options and runs a download (and the
// start wait when it worked); stop_at_record > 0 clears the run flag once the
// chip has logged that record.
ChipRun Download(const std::vector<std::string>& options, const std::string& patch = "", int stop_at_record = 0)
{
    TestBoard board;
    if (!patch.empty())
        board.write(kPatch, patch);
    const std::string log = board.root() + "/chip.jsonl";
    std::vector<std::string> args = {"/usr/bin/python3", std::string(FX_SOURCE_DIR) + "/platform/sim/bt_chip/bt_chip_sim.py",
                                     "--board", board.root(), "--log", log, "--lifetime", "60"};
    args.insert(args.end(), options.begin(), options.end());
    pid_t pid = child_process::Spawn(args, board.root() + "/chip.out");
    EXPECT_TRUE(child_process::WaitFor([&] { return fs::is_symlink(board.path("/dev/ttySTM2")); }, 120));
    Port_Init();
    // Set before the stopper thread exists; set any later, it could undo the stop.
    BleTask_SetRunFlag(1);
    std::thread stopper;
    ChipRun run;
    if (stop_at_record > 0)
        stopper = std::thread([stop_at_record, log, &run] {
            // The comma ends the number, so waiting for record 5 is not met by record 50.
            const std::string mark = "\"record\": " + std::to_string(stop_at_record) + ",";
            child_process::WaitFor([&] { return child_process::LogHas(log, mark); }, 120);
            // The flag is cleared before the log is read, so the count takes in records logged up
            // to that read and not just the one waited for.
            BleTask_SetRunFlag(0);
            std::string text = child_process::Slurp(log);
            run.recordsAtStop = 0;
            for (std::size_t at = text.find("0xFC4C"); at != std::string::npos; at = text.find("0xFC4C", at + 1))
                ++run.recordsAtStop;
        });
    run.out = StdoutOf([&] {
        int fd = -1;
        run.rc = BleTask_DownloadFirmware(&fd);
        // Only a download that worked hands over an open descriptor, which is closed here. The
        // port goes to 3000000 before the wait for the start events, also when the records went
        // out at 115200.
        if (run.rc == 0) {
            BleTask_UartSetSpeed(fd, 3000000);
            BleTask_WaitDeviceStarted(fd);
            close(fd);
        }
    });
    // The thread writes into run, so it must end before run is read or returned.
    if (stopper.joinable())
        stopper.join();
    BleTask_SetRunFlag(0);
    // Read while the port layer is still up, so the value is what the download left and not what
    // Port_Close might do.
    run.power = board.read("/dev/gpiochip4/9").substr(0, 1);
    Port_Close();
    child_process::Stop(pid, SIGTERM);
    std::istringstream in(child_process::Slurp(log));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            run.log.push_back(json::parse(line));
    return run;
}

// Builds one patch record: the opcode low byte first, one length byte, then the data.
// Record(0xFC4C, eight bytes) gives 4C FC 08 and the data, 11 bytes in all. The single length byte
// limits the data to 255 bytes.
std::string Record(uint16_t opcode, const std::string& data)
{
    return std::string{static_cast<char>(opcode & 0xFF), static_cast<char>(opcode >> 8),
                       static_cast<char>(data.size())} +
           data;
}

}  // namespace

TEST(BleDownload, ThreeMegabitsAndTheFallback)
{
    ChipRun fast = Download({});
    EXPECT_EQ(fast.rc, 0) << fast.out;
    EXPECT_TRUE(fast.has("[BleTask] ROM responded at 3Mbps. Downloading at 3Mbps")) << fast.out;
    EXPECT_TRUE(fast.has("[BleTask]  ... sent 200 chunks"));
    EXPECT_TRUE(fast.has("[BleTask] Download Complete! (Total 251 chunks sent)")) << fast.out;
    EXPECT_TRUE(fast.has("[BleTask] Device Started #2/2")) << fast.out;
    EXPECT_EQ(fast.RecordSpeeds(), std::vector<int>(250, 3000000));
    EXPECT_EQ(fast.power, "1");

    // The simulated ROM answers at 115200 only, so the first try at 3 Mbps gets no reply and all
    // 250 data records must go at the lower speed.
    ChipRun slow = Download({"--rom-speeds", "115200"});
    EXPECT_EQ(slow.rc, 0) << slow.out;
    EXPECT_TRUE(slow.has("[BleTask] ROM did not respond at 3Mbps. Fallback to 115200bps")) << slow.out;
    EXPECT_EQ(slow.RecordSpeeds(), std::vector<int>(250, 115200));
    EXPECT_TRUE(slow.has("[BleTask] Device Started #2/2")) << slow.out;
    // Reset again for the fallback: the chip went back to its ROM twice after the first power-on.
    EXPECT_GE(slow.Count("power"), 5);
}

TEST(BleDownload, FailuresAndTheStartEvents)
{
    std::string good;
    for (int i = 0; i < 3; ++i)
        good += Record(0xFC4C, std::string(8, static_cast<char>(i)));
    const std::string launch = Record(0xFC4E, "\xff\xff\xff\xff");
    // Each case gives the chip's options, the patch, the expected return code, lines the output
    // must contain and the enable line afterwards. Failures return 1 and leave the line at 0.
    // Missing start events only give a warning, so those runs return 0 with the power on.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string patch;
        int rc;
        std::vector<std::string> lines;
        // Records count from 1 and chunks from 0, so failing at 5 is reported as chunk 4. The cut
        // record would be 23 bytes; nine remain, the 3-byte head and 6 of 20 data bytes, after
        // chunks 0 to 2. Two stray bytes are too short for a head and count as the end, so three
        // records and the launch make 4 chunks.
        const char* power;
    } cases[] = {
        {"reset status 0x12", {"--reset-status", "0x12"}, "", 1,
         {"HCI Error Status: 12", "[BleTask] Error. Sending HCI_RESET..."}, "0"},
        {"a failed record", {"--fail-at", "5"}, "", 1, {"HCI Error Status: 01", "[BleTask] Failed at HCD chunk 4"}, "0"},
        {"data cut in a record", {}, good + Record(0xFC4C, std::string(20, 'x')).substr(0, 9), 1,
         {"Truncated HCD file at chunk 3"}, "0"},
        {"head cut", {}, good + launch + std::string("\x4c\xfc", 2), 0,
         {"[BleTask] Download Complete! (Total 4 chunks sent)", "[BleTask] Device Started #2/2"}, "1"},
        {"one start event", {"--started", "1"}, "", 0,
         {"[BleTask] Device Started #1/2",
          "[BleTask] WARN: got only 1/2 Device Started within 2500ms; proceeding anyway"},
         "1"},
        {"no start event", {"--started", "0"}, good + launch, 0,
         {"[BleTask] WARN: got only 0/2 Device Started within 2500ms; proceeding anyway"}, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChipRun run = Download(c.options, c.patch);
        EXPECT_EQ(run.rc, c.rc) << run.out;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(run.has(line)) << line << "\n" << run.out;
        EXPECT_EQ(run.power, c.power);
    }
}

TEST(BleDownload, StopEndsItWithinOneRecord)
{
    ChipRun run = Download({}, "", 50);
    EXPECT_EQ(run.rc, 1) << run.out;
    // The stop can land between two records or during the wait for an answer, and each has its own
    // message.
    EXPECT_TRUE(run.has("FW download aborted by stop request at chunk") || run.has("HCI wait aborted by stop request"))
        << run.out;
    EXPECT_FALSE(run.has("Download Complete!"));
    int records = 0;
    // Counts answered and unanswered records alike, unlike RecordSpeeds, since a record sent after
    // the stop matters even without a reply.
    for (const json& r : run.log)
        records += r.contains("record") && r["opcode"] == "0xFC4C";
    // Also fails when the stopper never set the count, which would still be -1.
    ASSERT_GE(run.recordsAtStop, 50);
    // The one extra allows for a record already on its way when the flag was cleared.
    EXPECT_LE(records, run.recordsAtStop + 1) << "records after the stop";
    EXPECT_EQ(run.power, "0");
}
