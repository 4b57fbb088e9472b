// The channel-3 file-transfer service against a simulated board: the path
// filter through each operation, transfers (a written file takes its name only
// at Close), listings, sizes and start-up cleanup.
#include "fxcore/link/file/file_transfer.h"

#include "common/formats/file_transfer_window.h"
#include "fxcore/link/file/file_transfer_testing.h"
#include "platform/shm_window/phys_map.h"
#include "platform/tools/efx/kdl3_pack.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One reply as the service handed it to its sender, with the payload copied out. The zero defaults
// double as "no answer": Call returns an untouched Answer when nothing was sent.
struct Answer {
    uint32_t cmd = 0, kind = 0, status = 0;
    std::vector<uint8_t> payload;
    // Needs 4 * i + 4 bytes, so word 66 is the last one in a 268-byte payload. A missing word
    // reads as 0xDEAD, which makes a short payload fail a comparison with 0 or 1 instead of
    // passing by chance.
    uint32_t Word(uint32_t i) const { return payload.size() >= 4 * i + 4 ? IpcMessage_ReadU32(&payload[4 * i]) : 0xDEADu; }
};

// Filled by Record, emptied by Call. It lives at namespace scope because the sender is a plain
// function that gets nothing but the message.
std::vector<Answer> s_Answers;

// Takes the place of the link's sender. The bytes are copied so that they stay readable after the
// service returns; with length 0 the data pointer is not touched.
void Record(const IpcMessage* m)
{
    Answer a;
    a.cmd = m->cmd;
    a.kind = m->kind;
    a.status = m->status;
    if (m->length)
        a.payload.assign(m->data, m->data + m->length);
    s_Answers.push_back(a);
}

// A missing file reads as an empty string, so a test that compares two files has to make sure one
// of them is not empty.
std::string Slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// An output stream does not create directories, hence the first step. The unnamed stream is
// destroyed at the end of its statement, so the data is in the file when this returns.
void Spit(const std::string& path, const std::string& data)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

class FileTransferTest : public ::testing::Test {
protected:
    // The service's state outlives a test, so it is reset before the recording sender goes in. The
    // working directory is noted because listing and path checks must leave it as it was.
    void SetUp() override
    {
        FileTransfer_ResetForTest();
        FileTransfer_SetSenderForTest(Record);
        s_Answers.clear();
        cwd_ = fs::current_path();
    }
    void TearDown() override
    {
        FileTransfer_ResetForTest();
        FileTransfer_SetSenderForTest(nullptr);
        // The window is mapped on first use, so a test that moved no data has nothing to unmap.
        if (window_)
            PhysMap_Unmap(window_, kFileTransferWindowSize);
    }

    // One request; the single answer it gave (cmd 0 when none).
    Answer Call(uint32_t op, const std::vector<uint8_t>& payload, uint32_t kind = REQ)
    {
        s_Answers.clear();
        // An empty vector's data() need not be null, so the null pointer for an empty payload is
        // passed explicitly.
        const IpcMessage m = {op, kind, 0, static_cast<uint32_t>(payload.size()),
                              payload.empty() ? nullptr : payload.data()};
        FileTransfer_OnMessage(&m);
        // The service may stay silent but must not answer twice. An answer repeats the operation
        // as its cmd and has status 0 even for a refusal, which shows in the first payload word
        // instead.
        EXPECT_LE(s_Answers.size(), 1u);
        if (s_Answers.empty())
            return Answer();
        EXPECT_EQ(s_Answers[0].cmd, op);
        EXPECT_EQ(s_Answers[0].kind, RES);
        EXPECT_EQ(s_Answers[0].status, 0u);
        return s_Answers[0];
    }
    // Builds the fixed 256-byte path field, zero padded, with an optional word before it: 260
    // bytes with the mode that Open wants, 256 for the other operations. A path of 256 characters
    // or more is cut and has no terminator.
    static std::vector<uint8_t> Path(const std::string& p, uint32_t lead = 0xFFFFFFFF, bool withLead = false)
    {
        std::vector<uint8_t> b(withLead ? 4 : 0);
        if (withLead)
            IpcMessage_WriteU32(b.data(), lead);
        std::vector<uint8_t> field(256, 0);
        std::memcpy(field.data(), p.data(), std::min<std::size_t>(p.size(), 256));
        b.insert(b.end(), field.begin(), field.end());
        return b;
    }
    // The words in list order, 4 bytes each, so {handle, size} makes an 8-byte payload.
    static std::vector<uint8_t> Words(std::initializer_list<uint32_t> w)
    {
        std::vector<uint8_t> b(4 * w.size());
        uint32_t i = 0;
        for (uint32_t v : w)
            IpcMessage_WriteU32(&b[4 * i++], v);
        return b;
    }
    // {ok, handle}
    Answer Open(const std::string& path, uint32_t mode) { return Call(FT_OP_Open, Path(path, mode, true)); }
    // Maps the shared window once and keeps it for the test. File data passes through it, while
    // the messages carry only handles and sizes.
    FileTransferWindow* Window()
    {
        if (!window_)
            window_ = static_cast<FileTransferWindow*>(PhysMap_Map(kFileTransferWindowPhys, kFileTransferWindowSize));
        return window_;
    }
    // The data must be in the window before the request goes out. At most 512 bytes are copied,
    // though the size announced is the full one; the result is the number of bytes the service
    // accepted.
    uint32_t Write(uint32_t handle, const std::string& data)
    {
        std::memcpy(Window()->writeIn, data.data(), std::min<std::size_t>(data.size(), 512));
        return Call(FT_OP_Write, Words({handle, static_cast<uint32_t>(data.size())})).Word(0);
    }
    // Writes the whole content in 512-byte steps; false when a step fell short.
    bool WriteAll(uint32_t handle, const std::string& data)
    {
        // 5000 bytes make nine steps of 512 and a last one of 392.
        for (std::size_t at = 0; at < data.size(); at += 512) {
            const std::string part = data.substr(at, 512);
            if (Write(handle, part) != part.size())
                return false;
        }
        return true;
    }
    // Stops at 0, the end of the file. A count above the 512 asked for also stops it, which covers
    // the 0xDEAD of a missing answer and keeps append from reading that far.
    std::string ReadAll(uint32_t handle)
    {
        std::string out;
        for (;;) {
            const uint32_t n = Call(FT_OP_Read, Words({handle, 512})).Word(0);
            if (n == 0 || n > 512)
                return out;
            out.append(reinterpret_cast<const char*>(Window()->readOut), n);
        }
    }
    void Close(uint32_t handle) { EXPECT_TRUE(Call(FT_OP_Close, Words({handle})).payload.empty()); }
    // Output is captured from Open to Close, so the returned text holds the service's verdict on
    // the file. A refused Open skips the transfer and still returns what was printed.
    std::string Upload(const std::string& path, const std::string& data)
    {
        testing::internal::CaptureStdout();
        const Answer o = Open(path, 1);
        if (o.Word(0) == 1) {
            EXPECT_TRUE(WriteAll(o.Word(1), data));
            Close(o.Word(1));
        }
        return testing::internal::GetCapturedStdout();
    }

    TestBoard board_;
    fs::path cwd_;
    FileTransferWindow* window_ = nullptr;
};

// Different fill characters give modules that can be told apart afterwards. The name packed inside
// is independent of the upload path; one case below uses this by sending a module named b.kdl3 to
// a.kdl3.
std::string Module(const std::string& name, char fill, std::size_t size = 3000)
{
    Kdl3PackOptions o;
    o.typeId = 0x01000077;
    const std::vector<uint8_t> file = Kdl3Pack_Build(std::vector<uint8_t>(size, static_cast<uint8_t>(fill)), name, o);
    return std::string(file.begin(), file.end());
}

}  // namespace

// Runs a table of operation and path pairs, checking the first answer word and whether the denial
// was printed. The files and links set up first make a refusal come from the filter and not from a
// missing file.
TEST_F(FileTransferTest, PathFilterThroughEachOperation)
{
    const std::string R = "/usr/local/R382/";
    Spit(board_.path(R + "wifi/x"), "secret");
    // efx_dataX begins like efx_data but is another directory: the table expects it to be
    // readable, while writing and unlinking are denied, so a match on the bare prefix would fail.
    Spit(board_.path(R + "efx_dataX/a"), "abc");
    Spit(board_.path(R + "UserData/Patch/PATCH001.kptc"), "patch");
    Spit(board_.path("/etc/outside.txt"), "outside");
    fs::create_directories(board_.path(R + "capture"));
    // Three kinds of link: a directory link that leaves the tree, one that stays within it, and a
    // link that is itself the final name.
    fs::create_symlink(board_.path("/etc"), board_.path(R + "capture/out"));
    fs::create_symlink("../nam_data", board_.path(R + "ir_data/inside"));
    fs::create_symlink("../efx_data/efx_list.json", board_.path(R + "capture/list.lnk"));

    // A null line means the denial must not be printed, whether the operation succeeds or fails
    // for another reason.
    struct Case {
        uint32_t op;
        std::string path;
        uint32_t mode;  // Open only
        uint32_t ok;    // first word (valid for the listing)
        const char* line;
    } cases[] = {
        {FT_OP_Open, "/usr/local/R382", 0, 0, nullptr},
        {FT_OP_FindFirst, R, 0, 1, nullptr},
        {FT_OP_Open, R, 1, 0, nullptr},
        {FT_OP_Open, R + "efx_data/my..fx.kdl3", 1, 0, nullptr},
        {FT_OP_Open, R + "unique_data/x", 1, 0, "denied path"},
        {FT_OP_Open, R + "x.txt", 1, 0, "denied path"},
        {FT_OP_Open, R + "wifi/x", 0, 0, "denied path"},
        {FT_OP_FileLength, R + "wifi/x", 0, 0, "denied path"},
        {FT_OP_Open, R + "UserData/Patch/PATCH001.kptc", 0, 1, nullptr},
        {FT_OP_Open, R + "efx_dataX/a", 1, 0, "denied path"},
        {FT_OP_Open, R + "efx_dataX/a", 0, 1, nullptr},
        {FT_OP_Unlink, R + "efx_dataX/a", 0, 0, "denied path"},
        {FT_OP_Unlink, R + "UserData/Cloud/none", 0, 0, "denied path"},
        {FT_OP_FindFirst, R + "UserData/Ble", 0, 0, "denied path"},
        {FT_OP_FindFirst, R + "capture/out", 0, 0, nullptr},   // a link out of the tree
        {FT_OP_Open, R + "capture/out/outside.txt", 0, 0, nullptr},
        {FT_OP_FindFirst, R + "ir_data/inside", 0, 1, nullptr},  // a link within
        {FT_OP_Open, R + "ir_data/inside/nam_list.json", 0, 1, nullptr},
        {FT_OP_Open, R + "capture/list.lnk", 0, 0, nullptr},  // a link as the final name
        {FT_OP_Open, R + "capture/list.lnk", 1, 0, nullptr},
        {FT_OP_FileLength, R + "nope/x", 0, 0, nullptr},
        {FT_OP_FileLength, "relative/x", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + " " + c.path);
        testing::internal::CaptureStdout();
        // Open alone has a mode word before the path; the others take the bare path field.
        const Answer a = c.op == FT_OP_Open ? Open(c.path, c.mode) : Call(c.op, Path(c.path));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(a.Word(0), c.ok);
        if (c.line)
            EXPECT_NE(out.find(std::string("[FileTransfer] ") + c.line + " \"" + c.path + "\""), std::string::npos)
                << out;
        else
            EXPECT_EQ(out.find("denied path"), std::string::npos) << out;
        // A granted handle is closed at once so that no open file is carried into the next case.
        if (c.op == FT_OP_Open && a.Word(0) == 1)
            Close(a.Word(1));
    }
    // The link itself: its own size, and Unlink removes only the link.
    const std::string link = board_.path(R + "capture/list.lnk");
    const Answer len = Call(FT_OP_FileLength, Path(R + "capture/list.lnk"));
    EXPECT_EQ(len.Word(0), 1u);
    // A link's own size is the length of its target text, here the 25 characters of
    // "../efx_data/efx_list.json", not the size of the file it leads to.
    EXPECT_EQ(len.Word(1), fs::read_symlink(link).string().size());
    EXPECT_EQ(Call(FT_OP_Unlink, Path(R + "capture/list.lnk")).Word(0), 1u);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(board_.path(R + "efx_data/efx_list.json")));
    EXPECT_EQ(fs::current_path(), cwd_);
}

// Follows an upload from its temporary to its final name, then through the checks on modules and
// models, and last through the ways of leaving it unfinished. The old content must survive until a
// good Close.
TEST_F(FileTransferTest, WrittenFilesTakeTheirNameOnlyAtClose)
{
    const std::string R = "/usr/local/R382/";
    const std::string kir = board_.path(R + "ir_data/cab.kir");
    Spit(kir, "old cabinet");
    Spit(board_.path(R + "efx_data/a.kdl3"), Module("a.kdl3", 'o'));
    const std::string oldModule = Slurp(board_.path(R + "efx_data/a.kdl3"));
    const std::string oldDaz = Slurp(board_.path(R + "daz_data/demo_head.kdna"));
    // Without this a missing model would make the DAZ cases below compare one empty string with
    // another.
    ASSERT_FALSE(oldDaz.empty());

    // A plain file: the old one stays whole until Close.
    const Answer o = Open(R + "ir_data/cab.kir", 1);
    ASSERT_EQ(o.Word(0), 1u);
    const std::string big(5000, 'n');
    EXPECT_TRUE(WriteAll(o.Word(1), big));
    EXPECT_EQ(Slurp(kir), "old cabinet");
    EXPECT_TRUE(fs::exists(kir + ".tmp"));
    Close(o.Word(1));
    EXPECT_EQ(Slurp(kir), big);
    EXPECT_FALSE(fs::exists(kir + ".tmp"));

    // The cases build on each other: the first replaces the 'o' module with the 'n' one, and the
    // refused uploads after it must leave that 'n' module in place.
    struct Case {
        const char* name;
        std::string path, data;
        std::string want;  // the final file afterwards
        const char* line;
    } cases[] = {
        {"module accepted", R + "efx_data/a.kdl3", Module("a.kdl3", 'n'), Module("a.kdl3", 'n'), "CRC を確かめて置いた"},
        {"module with a bad CRC: the older one kept", R + "efx_data/a.kdl3", Module("b.kdl3", 'x'),
         Module("a.kdl3", 'n'), "受け付けない(同名の既存には触れない)"},
        {"short module", R + "efx_data/a.kdl3", Module("a.kdl3", 'y').substr(0, 700), Module("a.kdl3", 'n'),
         "受け付けない"},
        {"DAZ model refused", R + "daz_data/demo_head.kdna", std::string(4096, 'z'), oldDaz, "受け付けない"},
        {"DAZ model accepted", R + "daz_data/demo_head.kdna", oldDaz, oldDaz, "CRC を確かめて置いた"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Upload(c.path, c.data);
        EXPECT_EQ(Slurp(board_.path(c.path)), c.want);
        // Accepted or refused, the temporary is gone after Close.
        EXPECT_FALSE(fs::exists(board_.path(c.path) + ".tmp"));
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    (void)oldModule;

    // Abort and a second Open discard the temporary; the old file stays.
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how);
        const Answer w = Open(R + "ir_data/cab.kir", 1);
        ASSERT_EQ(w.Word(0), 1u);
        EXPECT_EQ(Write(w.Word(1), "partial"), 7u);
        testing::internal::CaptureStdout();
        if (how == 0) {
            EXPECT_TRUE(Call(FT_OP_Abort, {}).payload.empty());
        } else {
            // Opening another file, even just to read it, ends the unfinished upload.
            const Answer r = Open(R + "ir_data/ir_list.json", 0);
            EXPECT_EQ(r.Word(0), 1u);
            Close(r.Word(1));
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Close されずに閉じたので置かない: "), std::string::npos) << out;
        EXPECT_EQ(Slurp(kir), big);
        EXPECT_FALSE(fs::exists(kir + ".tmp"));
        // The old handle must not reach whatever was opened since, so a late write reports 0
        // bytes.
        EXPECT_EQ(Write(w.Word(1), "late"), 0u) << "the handle is gone";
    }
}

// Written data is staged in memory first, so a full disk shows only at a flush. A file size limit
// on the process plays the full disk here.
TEST_F(FileTransferTest, AFailedFlushPlacesNothing)
{
    const std::string R = "/usr/local/R382/";
    const std::string kir = board_.path(R + "ir_data/cab.kir");
    Spit(kir, "old cabinet");
    const Answer o = Open(R + "ir_data/cab.kir", 1);
    ASSERT_EQ(o.Word(0), 1u);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Passing the limit raises SIGXFSZ, which would end the process by default. Ignored, it lets
    // the write fail with an error that the service can see.
    void (*was)(int) = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays, since an unprivileged process could not
    // raise it again.
    struct rlimit small = {100000, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    // Fill the staging buffer, then one more block flushes it into the limit.
    const std::string block(512, 'q');
    uint32_t accepted = 0;
    for (uint32_t i = 0; i < kFileTransferBuffer / 512; ++i)
        accepted += Write(o.Word(1), block);
    EXPECT_EQ(accepted, kFileTransferBuffer);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Write(o.Word(1), block), 0u);
    // The failure sticks: later blocks are refused too, and Close has to drop the file and not
    // place a partial one.
    EXPECT_EQ(Write(o.Word(1), block), 0u);
    Close(o.Word(1));
    const std::string out = testing::internal::GetCapturedStdout();
    // Limit and signal handling belong to the whole process, so both are put back before the
    // checks and before other tests run.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, was);
    EXPECT_NE(out.find("書き込めなかったので置かない: "), std::string::npos) << out;
    EXPECT_EQ(Slurp(kir), "old cabinet");
    EXPECT_FALSE(fs::exists(kir + ".tmp"));
}

TEST_F(FileTransferTest, ReadsWritesAndTheirLimits)
{
    const std::string R = "/usr/local/R382/";
    std::string content;
    // 512 is not a multiple of 26, so a block read twice or left out shifts the letters and shows
    // in the comparison.
    for (int i = 0; i < 3000; ++i)
        content += static_cast<char>('a' + i % 26);
    Spit(board_.path(R + "capture/take.wav"), content);

    const Answer w = Open(R + "capture/new.bin", 1);
    ASSERT_EQ(w.Word(0), 1u);
    // One request moves at most 512 bytes, so 2000 asked gives 512 accepted. The next two
    // requests, with a wrong handle and without a size, accept nothing.
    EXPECT_EQ(Call(FT_OP_Write, Words({w.Word(1), 2000})).Word(0), 512u);
    EXPECT_EQ(Call(FT_OP_Write, Words({w.Word(1) + 1, 10})).Word(0), 0u);
    EXPECT_EQ(Call(FT_OP_Write, Words({w.Word(1)})).Word(0), 0u);  // short
    // The window is laid out as the panel expects.
    EXPECT_EQ(std::memcmp(Window()->magic, "1STF", 4), 0);
    EXPECT_EQ(Window()->guard, kFileTransferWindowGuard);
    // A broken guard is reported and the data kept.
    Window()->guard = 0x12345678;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Write(w.Word(1), "more"), 4u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "[FileTransfer] SHM guard corrupted after Write (0x12345678)"),
              std::string::npos);
    Window()->guard = kFileTransferWindowGuard;
    Close(w.Word(1));
    // 512 from the first write and 4 from "more"; the refused requests added nothing.
    EXPECT_EQ(fs::file_size(board_.path(R + "capture/new.bin")), 516u);

    const Answer r = Open(R + "capture/take.wav", 0);
    ASSERT_EQ(r.Word(0), 1u);
    EXPECT_EQ(Call(FT_OP_Read, Words({r.Word(1), 0})).Word(0), 0u);
    EXPECT_EQ(Call(FT_OP_Read, Words({r.Word(1) + 1, 512})).Word(0), 0u);
    testing::internal::CaptureStdout();
    // 3000 bytes arrive as five blocks of 512 and one of 440, then a 0. The pos=0 in the printed
    // line shows that the two empty reads before did not move the position.
    EXPECT_EQ(ReadAll(r.Word(1)), content);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[FileTransfer] Read req_size=512 pos=0 len=3000 size=512\n"), std::string::npos) << out;
    EXPECT_EQ(Call(FT_OP_Read, Words({r.Word(1), 512})).Word(0), 0u) << "end of file";
    Close(r.Word(1));

    // Other kinds and unknown operations get no answer.
    EXPECT_EQ(Call(FT_OP_DiskFree, {}, NTF).cmd, 0u);
    EXPECT_EQ(Call(12, {}).cmd, 0u);
    EXPECT_EQ(Call(0, {}).cmd, 0u);
}

TEST_F(FileTransferTest, ListingSizesAndDiskFree)
{
    const std::string R = "/usr/local/R382/";
    Spit(board_.path(R + "capture/one.wav"), std::string(1234, 'x'));
    fs::create_directories(board_.path(R + "capture/sub"));

    const Answer none = Call(FT_OP_FindNext, {});
    // An entry is three words (valid, directory flag, size) and a 256-byte name, 268 bytes in all.
    // Zeros throughout mean there is no entry.
    EXPECT_EQ(none.payload, std::vector<uint8_t>(268, 0));

    // Directory order is not defined, so entries are gathered by name and checked afterwards.
    std::map<std::string, std::pair<uint32_t, uint32_t>> seen;
    Answer e = Call(FT_OP_FindFirst, Path(R + "capture"));
    while (e.Word(0) == 1) {
        ASSERT_EQ(e.payload.size(), 268u);
        seen[reinterpret_cast<const char*>(&e.payload[12])] = {e.Word(1), e.Word(2)};
        e = Call(FT_OP_FindNext, {});
    }
    EXPECT_EQ(e.payload, std::vector<uint8_t>(268, 0));
    EXPECT_EQ(Call(FT_OP_FindNext, {}).payload, std::vector<uint8_t>(268, 0)) << "still at the end";
    EXPECT_EQ(seen["one.wav"], std::make_pair(0u, 1234u));
    EXPECT_EQ(seen["sub"], std::make_pair(1u, 0u));
    EXPECT_EQ(seen.count("."), 1u);
    EXPECT_EQ(seen.count(".."), 1u);
    EXPECT_EQ(fs::current_path(), cwd_) << "listing leaves the working directory alone";
    EXPECT_TRUE(Call(FT_OP_FindClose, {}).payload.empty());
    EXPECT_EQ(Call(FT_OP_FindNext, {}).payload, std::vector<uint8_t>(268, 0));
    EXPECT_EQ(Call(FT_OP_FindFirst, Words({1})).payload, std::vector<uint8_t>(268, 0)) << "short";

    const Answer len = Call(FT_OP_FileLength, Path(R + "capture/one.wav"));
    EXPECT_EQ(len.Word(0), 1u);
    EXPECT_EQ(len.Word(1), 1234u);
    EXPECT_EQ(Call(FT_OP_FileLength, Words({1})).cmd, 0u + FT_OP_FileLength);

    struct statvfs v;
    ASSERT_EQ(statvfs(board_.path(R).c_str(), &v), 0);
    // Multiplies in 128 bits and holds the result at the largest word: 4096 * 1048576 is
    // 4294967296, one too many, and becomes 4294967295.
    auto sat = [](unsigned long long a, unsigned long long b) {
        const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
        return p > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(p);
    };
    const Answer df = Call(FT_OP_DiskFree, {});
    EXPECT_EQ(df.Word(0), sat(v.f_frsize, v.f_blocks));
    // Other processes may use the disk between the two queries, so the free space may differ by up
    // to 16777216 bytes.
    EXPECT_NEAR(static_cast<double>(df.Word(1)), static_cast<double>(sat(v.f_frsize, v.f_bavail)), 1 << 24);
}

// The clean-up goes by directory and double ending: .kdna.tmp in daz_data and .kdl3.tmp in
// efx_data go, while a plain .tmp and a .kir.tmp stay.
TEST_F(FileTransferTest, StartUpRemovesOnlyModuleAndModelTemporaries)
{
    const std::string R = "/usr/local/R382/";
    Spit(board_.path(R + "daz_data/x.kdna.tmp"), "left");
    Spit(board_.path(R + "efx_data/y.kdl3.tmp"), "left");
    Spit(board_.path(R + "efx_data/notes.tmp"), "keep");
    Spit(board_.path(R + "ir_data/x.kir.tmp"), "keep");
    testing::internal::CaptureStdout();
    FileTransfer_Init();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(board_.path(R + "daz_data/x.kdna.tmp")));
    EXPECT_FALSE(fs::exists(board_.path(R + "efx_data/y.kdl3.tmp")));
    EXPECT_TRUE(fs::exists(board_.path(R + "efx_data/notes.tmp")));
    EXPECT_TRUE(fs::exists(board_.path(R + "ir_data/x.kir.tmp")));
    // The line names the path as the board knows it, not the place in the test's directory.
    EXPECT_NE(out.find("[FileTransfer] 残っていた一時ファイルを消した: /usr/local/R382/daz_data/x.kdna.tmp\n"),
              std::string::npos)
        << out;
}
