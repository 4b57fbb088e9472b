// The encrypted Wi-Fi credential file: its list rules, its layout as an
// independent reader decrypts it, and every damaged form reading as empty.
#include "fxcore/net/wifi/wifi_cred_build.h"
#include "fxcore/net/wifi/wifi_cred_store.h"

#include "support/board_fixture.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// This is the path as the board sees it. The fixture hands it to board.read and board.write, and
// uses board.path where a test needs the real file for stat, rename or the script.
constexpr char kCreds[] = "/usr/local/R382/wifi/creds.bin";
constexpr char kUid[] = "003a00283233510a38363430";  // the board's default id

// Starts from an all-zero record and copies at most 32 name bytes and 63 passphrase bytes, so the
// last byte of both fields stays zero and longer input is cut silently. The secured flag follows
// from the passphrase being non-empty. Two bytes of region are read whatever its length, so pass
// at least two characters.
WifiCredRecord Rec(const std::string& ssid, const std::string& pass = "", const char* region = "00")
{
    WifiCredRecord r = {};
    std::memcpy(r.ssid, ssid.data(), std::min<std::size_t>(ssid.size(), 32));
    std::memcpy(r.passphrase, pass.data(), std::min<std::size_t>(pass.size(), 63));
    r.secured = pass.empty() ? 0 : 1;
    std::memcpy(r.region, region, 2);
    return r;
}

std::vector<WifiCredRecord> LoadAll()
{
    std::vector<WifiCredRecord> out(kWifiCredMax);
    // A count no load can produce. If Load returned 0 without setting n, the result would have 99
    // entries and the size checks would fail, instead of passing as an empty list.
    std::size_t n = 99;
    EXPECT_EQ(WifiCredStore_Load(out.data(), out.size(), &n), 0);
    out.resize(n);
    return out;
}

// Names in stored order, oldest first, which is what the order checks compare.
std::vector<std::string> Ssids()
{
    std::vector<std::string> out;
    for (const auto& r : LoadAll())
        out.emplace_back(r.ssid);
    return out;
}

// Gives two lowercase digits per byte, so byte k of a record starts at character 2 * k. The
// terminator checks on "raw" rely on that.
std::string Hex(const uint8_t* p, std::size_t n)
{
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// The script reports text fields as hex, so names with bytes outside ASCII compare exactly and
// need no JSON escaping.
std::string HexOf(const std::string& s)
{
    return Hex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// What an independent reader makes of the file.
nlohmann::json Decrypt(const std::string& file, const std::string& uid = kUid)
{
    // The script takes the file, the unit's id, the 32-byte binding and the 16-byte salt, in that
    // order. The last three are bare hex and need no quotes; the two paths are quoted.
    std::string cmd = std::string("/usr/bin/python3 '") + FX_SOURCE_DIR +
                      "/tests/fxcore/net/wifi_creds_decrypt.py' '" + file + "' " + uid + " " +
                      Hex(WifiCredBuild_Binding(), 32) + " " + Hex(WifiCredBuild_Salt(), 16);
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    // Reads to end of file before pclose, so a long reply cannot fill the pipe and leave the
    // script blocked while the test waits for it.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
    return nlohmann::json::parse(out);
}

class WifiCredStoreTest : public ::testing::Test {
protected:
    TestBoard board;
    std::string file() const { return board.path(kCreds); }
    std::string bytes() const { return board.read(kCreds); }
    void put(const std::string& content) const { board.write(kCreds, content); }
    // Upsert with its error stream; UID_Get's own line goes to stdout.
    std::string quietly(const std::function<void()>& fn)
    {
        ::testing::internal::CaptureStderr();
        // The captured stdout is dropped here and the stderr text is returned, so callers can
        // compare the store's log lines exactly.
        StdoutOf(fn);
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(WifiCredStoreTest, FileDecryptsIndependentlyWithItsLayoutAndModes)
{
    std::string err = quietly([] {
        WifiCredRecord a = Rec("home", "correct horse", "JP");
        // The second record covers the other branch of each field: a name outside ASCII, no
        // passphrase, and the default region.
        WifiCredRecord b = Rec("caf\xc3\xa9 open");
        EXPECT_EQ(WifiCredStore_Upsert(&a), 0);
        EXPECT_EQ(WifiCredStore_Upsert(&b), 0);
    });
    EXPECT_EQ(err, "");

    std::string raw = bytes();
    // The header takes 22 bytes: 4 of magic, 2 of version, 12 of nonce and 4 of length. The
    // encrypted part is a 4-byte count plus 101 bytes per record, and a 16-byte tag ends the file.
    // Two records give 22 + 206 + 16 = 244.
    ASSERT_EQ(raw.size(), 22u + 4 + 2 * 101 + 16);
    // The length is given because the expected text ends in a zero byte, which a plain C string
    // would lose.
    EXPECT_EQ(raw.substr(0, 6), std::string("KWC1\x01\x00", 6));
    EXPECT_EQ(raw.find("correct horse"), std::string::npos) << "passphrase in the clear";
    EXPECT_EQ(raw.find("home"), std::string::npos);

    nlohmann::json j = Decrypt(file());
    EXPECT_EQ(j["version"], 1);
    // The length field counts the plaintext, count included but tag excluded: 4 + 202 = 206.
    EXPECT_EQ(j["n"], 4 + 2 * 101);
    ASSERT_EQ(j["count"], 2);
    EXPECT_EQ(j["records"][0]["ssid"], HexOf("home"));
    EXPECT_EQ(j["records"][0]["passphrase"], HexOf("correct horse"));
    EXPECT_EQ(j["records"][0]["secured"], 1);
    EXPECT_EQ(j["records"][0]["region"], HexOf("JP"));
    EXPECT_EQ(j["records"][1]["ssid"], HexOf("caf\xc3\xa9 open"));
    EXPECT_EQ(j["records"][1]["passphrase"], "");
    EXPECT_EQ(j["records"][1]["secured"], 0);
    EXPECT_EQ(j["records"][1]["region"], HexOf("00"));
    std::string rec0 = j["records"][0]["raw"];
    // A record is 33 bytes of name, 64 of passphrase, 1 flag and 3 of region, so byte 100 is the
    // last one, the region's terminator.
    EXPECT_EQ(rec0.substr(2 * 100, 2), "00") << "region terminator";

    struct stat st = {};
    ASSERT_EQ(stat(board.path("/usr/local/R382/wifi").c_str(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits as well, so a stray one of those also
    // fails the check.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(fs::exists(file() + ".tmp"));

    auto list = LoadAll();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].passphrase, "correct horse");
    EXPECT_STREQ(list[0].region, "JP");
    EXPECT_STREQ(list[1].ssid, "caf\xc3\xa9 open");

    // Another unit's id cannot read it.
    std::string other = "113a00283233510a38363430";
    // Run through std::system and not Decrypt, because Decrypt expects exit status 0 and parses
    // the output, while here a non-zero status is the wanted result.
    std::string cmd = std::string("/usr/bin/python3 '") + FX_SOURCE_DIR + "/tests/fxcore/net/wifi_creds_decrypt.py' '" +
                      file() + "' " + other + " " + Hex(WifiCredBuild_Binding(), 32) + " " +
                      Hex(WifiCredBuild_Salt(), 16) + " >/dev/null 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0);
}

TEST_F(WifiCredStoreTest, ListKeepsEightNewestLastAndReplacesBySsid)
{
    quietly([] {
        for (int i = 1; i <= 9; ++i) {
            WifiCredRecord r = Rec("net" + std::to_string(i), "pass-" + std::to_string(i));
            EXPECT_EQ(WifiCredStore_Upsert(&r), 0);
        }
    });
    std::vector<std::string> want;
    for (int i = 2; i <= 9; ++i)
        want.push_back("net" + std::to_string(i));
    EXPECT_EQ(Ssids(), want) << "the ninth drops the oldest";

    quietly([] {
        // Replacing moves the record to the newest place: the list goes from net2..net9 to net2,
        // net3, net5..net9, net4. Index 2 therefore becomes net5, and the old passphrase must not
        // survive in the new record.
        WifiCredRecord r = Rec("net4", "", "DE");
        EXPECT_EQ(WifiCredStore_Upsert(&r), 0);
    });
    auto list = LoadAll();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_STREQ(list[7].ssid, "net4");
    EXPECT_STREQ(list[7].passphrase, "");
    EXPECT_EQ(list[7].secured, 0);
    EXPECT_STREQ(list[7].region, "DE");
    EXPECT_STREQ(list[2].ssid, "net5");

    // The filler shows that LatestRegion really writes its answer.
    char region[3] = "xx";
    EXPECT_EQ(WifiCredStore_LatestRegion(region), 0);
    EXPECT_STREQ(region, "DE");

    // A smaller buffer takes the oldest ones.
    WifiCredRecord two[2];
    std::size_t n = 0;
    EXPECT_EQ(WifiCredStore_Load(two, 2, &n), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_STREQ(two[1].ssid, "net3");

    quietly([] {
        // Removing a name that is not stored counts as success and changes nothing, so eight
        // entries become seven.
        EXPECT_EQ(WifiCredStore_Remove("net3"), 0);
        EXPECT_EQ(WifiCredStore_Remove("absent"), 0);
    });
    EXPECT_EQ(Ssids().size(), 7u);
    EXPECT_TRUE(WifiCredStore_HasAny());

    // Clearing keeps the file and stores an encrypted list of zero records, so the independent
    // reader still accepts it. With no newest record, the region falls back to "00".
    quietly([] { EXPECT_EQ(WifiCredStore_Clear(), 0); });
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_EQ(Decrypt(file())["count"], 0);
    EXPECT_FALSE(WifiCredStore_HasAny());
    EXPECT_EQ(WifiCredStore_LatestRegion(region), 0);
    EXPECT_STREQ(region, "00");
}

TEST_F(WifiCredStoreTest, TerminatorsAreForcedAndBadArgumentsRefused)
{
    WifiCredRecord full;
    // Fills the terminator bytes too, so the strings end at 32, 63 and 2 characters only if the
    // store forces them.
    std::memset(&full, 'A', sizeof full);
    quietly([&] { EXPECT_EQ(WifiCredStore_Upsert(&full), 0); });
    auto list = LoadAll();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::strlen(list[0].ssid), 32u);
    EXPECT_EQ(std::strlen(list[0].passphrase), 63u);
    EXPECT_STREQ(list[0].region, "AA");
    std::string raw = Decrypt(file())["records"][0]["raw"];
    // Offsets count hex digits. Bytes 32, 96 and 100 are zero in the file itself, so the
    // terminators are set before writing and not merely on load.
    EXPECT_EQ(raw.substr(2 * 32, 2), "00");
    EXPECT_EQ(raw.substr(2 * 96, 2), "00");
    EXPECT_EQ(raw.substr(2 * 100, 2), "00");

    WifiCredRecord empty = Rec("");
    WifiCredRecord buf[1];
    std::size_t n = 0;
    EXPECT_EQ(WifiCredStore_Upsert(nullptr), -1);
    EXPECT_EQ(WifiCredStore_Upsert(&empty), -1);
    EXPECT_EQ(WifiCredStore_Remove(nullptr), -1);
    EXPECT_EQ(WifiCredStore_Load(nullptr, 1, &n), -1);
    EXPECT_EQ(WifiCredStore_Load(buf, 0, &n), -1);
    EXPECT_EQ(WifiCredStore_Load(buf, 1, nullptr), -1);
    EXPECT_EQ(WifiCredStore_LatestRegion(nullptr), -1);
    // None of the refused calls above changed the stored list.
    EXPECT_EQ(Ssids().size(), 1u);
}

TEST_F(WifiCredStoreTest, DamagedFilesReadAsEmpty)
{
    quietly([] {
        WifiCredRecord r = Rec("home", "secret-pass");
        EXPECT_EQ(WifiCredStore_Upsert(&r), 0);
    });
    const std::string good = bytes();
    const std::string kDecrypt = "[WifiCredStore] decrypt/auth failed -> treat as empty\n";
    const std::string kHeader = "[WifiCredStore] bad header -> treat as empty\n";
    // Changes one bit and keeps the length, so the size checks pass and the damage is left for
    // authentication to find.
    auto flip = [&](std::size_t at) {
        std::string s = good;
        s[at] = char(s[at] ^ 0x10);
        return s;
    };
    // Overwrites the length field at offset 18, lowest byte first: 813 becomes 2d 03 00 00.
    auto withN = [&](uint32_t n) {
        std::string s = good;
        for (int i = 0; i < 4; ++i)
            s[18 + i] = char(n >> (8 * i));
        return s;
    };
    // The expected log shows which check stops the file. A wrong or incomplete magic and version
    // logs a bad header, a failed tag logs the decrypt line, and wrong sizes are dropped silently.
    // The upper limit 812 is 4 + 8 * 101, a full list. The file here holds one record with n =
    // 105, so 206 is within the limits but runs past the end.
    struct Case {
        const char* what;
        std::string content;
        std::string log;
    } cases[] = {
        {"nonce bit", flip(6), kDecrypt},
        {"ciphertext bit", flip(22 + 50), kDecrypt},
        {"tag bit", flip(good.size() - 1), kDecrypt},
        {"version 2", [&] { std::string s = good; s[4] = 2; return s; }(), kHeader},
        {"foreign magic", "KWC2" + good.substr(4), kHeader},
        {"five bytes", good.substr(0, 5), kHeader},
        {"short nonce", good.substr(0, 12), ""},
        {"short tag", good.substr(0, good.size() - 1), ""},
        {"n below 4", withN(3), ""},
        {"n above 812", withN(813), ""},
        {"n beyond the file", withN(4 + 2 * 101), ""},
        {"empty file", "", kHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.content);
        std::vector<WifiCredRecord> list;
        std::string err = quietly([&] { list = LoadAll(); });
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(err, c.log);
    }
    // The version's second byte is not checked.
    std::string v = good;
    // The file still loads, so this byte is not covered by the tag either.
    v[5] = 7;
    put(v);
    EXPECT_EQ(Ssids().size(), 1u);

    // The next write replaces a damaged file.
    put(flip(30));
    // The update starts from the damaged file read as an empty list, so "home" is gone and the new
    // record stands alone.
    quietly([] {
        WifiCredRecord r = Rec("other", "x-secret-x");
        EXPECT_EQ(WifiCredStore_Upsert(&r), 0);
    });
    EXPECT_EQ(Ssids(), std::vector<std::string>{"other"});
}

TEST_F(WifiCredStoreTest, EveryWriteTakesANewNonce)
{
    quietly([] {
        WifiCredRecord r = Rec("home", "secret-pass");
        EXPECT_EQ(WifiCredStore_Upsert(&r), 0);
    });
    std::string first = bytes();
    // Saves an identical record, so the plaintext and the file size stay the same and any
    // difference comes from the nonce.
    quietly([] {
        WifiCredRecord r = Rec("home", "secret-pass");
        EXPECT_EQ(WifiCredStore_Upsert(&r), 0);
    });
    std::string second = bytes();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_NE(first.substr(6, 12), second.substr(6, 12));
    EXPECT_NE(first.substr(22, 4 + 101), second.substr(22, 4 + 101));
    EXPECT_NE(first.substr(first.size() - 16), second.substr(second.size() - 16));
    EXPECT_EQ(Decrypt(file())["records"], Decrypt(file())["records"]);
}

TEST_F(WifiCredStoreTest, NoIdNoStoreAndFailedWritesKeepTheOldFile)
{
    quietly([] {
        WifiCredRecord r = Rec("home", "secret-pass");
        EXPECT_EQ(WifiCredStore_Upsert(&r), 0);
    });
    const std::string good = bytes();

    // A rename onto a folder fails; the old file cannot be there then, so
    // check the temporary file is gone and the log names the step.
    fs::remove(file());
    // A file cannot be renamed over a directory, so the write gets as far as its last step and
    // fails there.
    fs::create_directories(file() + "/keep");
    std::string err = quietly([] {
        WifiCredRecord r = Rec("next", "pass-next");
        EXPECT_EQ(WifiCredStore_Upsert(&r), -1);
    });
    EXPECT_NE(err.find("[WifiCredStore] rename failed\n"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(file() + ".tmp"));
    fs::remove_all(file());
    put(good);

    // A directory in the temporary file's place makes opening it for writing fail, before the real
    // file is touched.
    fs::create_directories(file() + ".tmp/keep");
    err = quietly([] {
        WifiCredRecord r = Rec("next", "pass-next");
        EXPECT_EQ(WifiCredStore_Upsert(&r), -1);
    });
    EXPECT_EQ(err, "[WifiCredStore] open for write failed\n");
    EXPECT_EQ(bytes(), good);
    fs::remove_all(file() + ".tmp");

    // Without the unit's id nothing is read or written.
    fs::remove(board.path("/sys/bus/nvmem/devices/stm32-romem0/nvmem"));
    std::vector<WifiCredRecord> list;
    err = quietly([&] {
        WifiCredRecord r = Rec("next", "pass-next");
        EXPECT_EQ(WifiCredStore_Upsert(&r), -1);
        // Load still returns 0 without an id, as LoadAll expects: the caller sees an empty list
        // and not an error.
        list = LoadAll();
    });
    EXPECT_TRUE(list.empty());
    EXPECT_NE(err.find("[WifiCredStore] UID_Get failed\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("pass-next"), std::string::npos);
    EXPECT_EQ(bytes(), good);
}

TEST_F(WifiCredStoreTest, ConcurrentUpdatesAreNotLost)
{
    // Four threads with two names each give eight distinct records, exactly the list's limit.
    // Nothing is evicted, so a smaller count means one thread overwrote another's update between
    // reading and writing the file.
    quietly([] {
        std::vector<std::thread> t;
        for (int k = 0; k < 4; ++k)
            t.emplace_back([k] {
                for (int i = 0; i < 2; ++i) {
                    WifiCredRecord r = Rec("t" + std::to_string(k) + "-" + std::to_string(i), "pass-word");
                    EXPECT_EQ(WifiCredStore_Upsert(&r), 0);
                }
            });
        for (auto& x : t)
            x.join();
    });
    EXPECT_EQ(Ssids().size(), 8u);
}

}  // namespace
