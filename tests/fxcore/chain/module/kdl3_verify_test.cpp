// The check of received module and DAZ model files.
#include "fxcore/chain/module/kdl3_verify.h"
#include "platform/tools/efx/kdl3_pack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds module and DAZ files in memory, writes them to a temporary folder and checks which code
// the verifier returns. Module and Daz give files sealed for a name, which a test can then damage
// at one place before Put stores them. The name passed to the verifier matters as much as the
// bytes: its extension picks the kind and its text enters the CRC. Some cases seal again after a
// change, so that the CRC cannot be the reason for the result.
std::vector<uint8_t> Module(const std::string& name, std::size_t payload = 300)
{
    std::vector<uint8_t> so(payload);
    // The pattern 1, 8, 15 and so on repeats only after 256 bytes, so neighbouring bytes always
    // differ.
    for (std::size_t i = 0; i < so.size(); ++i)
        so[i] = uint8_t(i * 7 + 1);
    Kdl3PackOptions o;
    o.typeId = 0x01000010;
    return Kdl3Pack_Build(so, name, o);
}

// Fills the file with 0x5A, writes the header fields over it and seals last, because the seal has
// to be computed over the finished bytes. The size must be large enough to hold those fields.
std::vector<uint8_t> Daz(const std::string& name, uint16_t version = 3, std::size_t size = 200)
{
    std::vector<uint8_t> f(size, 0x5A);
    std::memcpy(f.data(), "KDNA", 4);
    f[4] = uint8_t(version);
    f[5] = uint8_t(version >> 8);
    // Lowest byte first: a size of 200 is stored as C8 00 00 00.
    for (int i = 0; i < 4; ++i)
        f[8 + i] = uint8_t(size >> (8 * i));
    Kdl3Pack_Seal(f, name, 12);
    return f;
}

class Kdl3VerifyTest : public testing::Test {
protected:
    Kdl3VerifyTest()
    {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X characters in
        // place, which is why it gets the writable buffer of t.
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/kdl3v.XXXXXX";
        dir_ = mkdtemp(t.data()) ? t : "";
    }
    ~Kdl3VerifyTest() override { std::filesystem::remove_all(dir_); }
    // Uses one fixed path for each call, so the path says nothing about the kind or the sealed
    // name; both come from the name passed to Kdl3Verify.
    std::string Put(const std::vector<uint8_t>& bytes)
    {
        std::string p = dir_ + "/received.tmp";
        EXPECT_TRUE(Kdl3Pack_WriteFile(p, bytes));
        return p;
    }
    std::string dir_;
};

// The match is case-sensitive and needs the dot at the end part of the name, so ".kdl3" alone
// counts and "kdl3" does not. A null name gives 0 like any other unknown kind.
TEST(Kdl3KindOf, ByExtension)
{
    struct Case {
        const char* name;
        int kind;
    } cases[] = {
        {"Boost.kdl3", 1}, {"x.kdna", 2}, {".kdl3", 1}, {"kdl3", 0}, {"Boost.KDL3", 0},
        {"Boost.kdl3.bak", 0}, {"Boost.json", 0}, {"", 0}, {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Kdl3Verify_KindOf(c.name), c.kind) << (c.name ? c.name : "(null)");
}

// Each case is built only when its turn comes, then verified under verifyAs, which may differ from
// the name it was sealed with.
TEST_F(Kdl3VerifyTest, CheckCodes)
{
    const std::string name = "Boost.kdl3";
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> make;
        const char* verifyAs;
        int code;
    } cases[] = {
        {"valid", [&] { return Module(name); }, "Boost.kdl3", kKdl3Ok},
        {"valid, name given with a folder", [&] { return Module(name); }, "/usr/local/R382/efx_data/Boost.kdl3",
         kKdl3Ok},
        {"header, entry and trailer only (144 bytes)", [&] { return Module(name, 0); }, "Boost.kdl3", kKdl3Ok},
        {"renamed file", [&] { return Module(name); }, "Other.kdl3", kKdl3BadCrc},
        {"short file", [&] { auto f = Module(name, 0); f.resize(143); return f; }, "Boost.kdl3", kKdl3BadSize},
        {"total_size one less than the size",
         [&] {
             auto f = Module(name);
             f[4] -= 1;
             // Sealing again keeps the CRC valid, so only the size field can refuse the file.
             Kdl3Pack_Seal(f, name);
             return f;
         },
         "Boost.kdl3", kKdl3BadSize},
        {"wrong magic",
         [&] {
             auto f = Module(name);
             f[3] = '4';
             return f;
         },
         "Boost.kdl3", kKdl3BadMagic},
        {"payload byte flipped",
         [&] {
             auto f = Module(name);
             f[200] ^= 1;
             return f;
         },
         "Boost.kdl3", kKdl3BadCrc},
        {"header tail changed (type id)",
         [&] {
             auto f = Module(name);
             // The type id lies behind the stored CRC in the header, and the CRC has to cover it
             // as well as the payload.
             f[16] ^= 1;
             return f;
         },
         "Boost.kdl3", kKdl3BadCrc},
        {"trailer changed (outside the CRC)",
         [&] {
             auto f = Module(name);
             f[f.size() - 1] ^= 0xFF;
             return f;
         },
         "Boost.kdl3", kKdl3Ok},
        {"gen bit clear is not the verifier's business",
         [&] {
             auto f = Module(name);
             f[12] = 0;
             Kdl3Pack_Seal(f, name);
             return f;
         },
         "Boost.kdl3", kKdl3Ok},
        {"DAZ valid", [] { return Daz("Amp.kdna"); }, "Amp.kdna", kKdl3Ok},
        {"DAZ wrong version, before total_size",
         [] {
             // The version and total_size are both wrong here, so the returned code shows which of
             // them is tested first.
             auto f = Daz("Amp.kdna", 2);
             f[8] = 0;
             return f;
         },
         "Amp.kdna", kKdl3BadVersion},
        {"DAZ below its minimum (111 bytes)", [] { return Daz("Amp.kdna", 3, 111); }, "Amp.kdna", kKdl3BadSize},
        {"DAZ at its minimum (112 bytes)", [] { return Daz("Amp.kdna", 3, 112); }, "Amp.kdna", kKdl3Ok},
        {"DAZ renamed", [] { return Daz("Amp.kdna"); }, "Amp2.kdna", kKdl3BadCrc},
        {"module file checked as DAZ", [&] { return Module("Boost.kdna"); }, "Boost.kdna", kKdl3BadMagic},
        {"not a checked kind", [&] { return Module(name); }, "Boost.json", kKdl3NotVerified},
        {"name too short", [&] { return Module(name); }, "kdl3", kKdl3NotVerified},
    };
    for (const Case& c : cases) {
        std::string p = Put(c.make());
        EXPECT_EQ(Kdl3Verify(p.c_str(), c.verifyAs), c.code) << c.what;
    }
}

// A null path, a missing file and a null name share the code of an unchecked kind, so a caller
// cannot tell them apart by it.
TEST_F(Kdl3VerifyTest, RefusesWhatCannotBeOpened)
{
    EXPECT_EQ(Kdl3Verify(nullptr, "Boost.kdl3"), kKdl3NotVerified);
    EXPECT_EQ(Kdl3Verify((dir_ + "/missing").c_str(), "Boost.kdl3"), kKdl3NotVerified);
    std::string p = Put(Module("Boost.kdl3"));
    EXPECT_EQ(Kdl3Verify(p.c_str(), nullptr), kKdl3NotVerified);
}

TEST_F(Kdl3VerifyTest, LongNamesSeedWithTheirFirst63Characters)
{
    std::string stem(70, 'n');
    std::string a = stem + "a.kdl3", b = stem + "b.kdl3";
    std::string p = Put(Module(a));
    EXPECT_EQ(Kdl3Verify(p.c_str(), a.c_str()), kKdl3Ok);
    EXPECT_EQ(Kdl3Verify(p.c_str(), b.c_str()), kKdl3Ok);
    // Names a and b agree in their first 70 characters and give the same seed. This one differs at
    // index 62, the 63rd character, which is the last that still counts.
    std::string c = std::string(62, 'n') + "x" + std::string(10, 'n') + ".kdl3";
    EXPECT_EQ(Kdl3Verify(p.c_str(), c.c_str()), kKdl3BadCrc);
}

TEST_F(Kdl3VerifyTest, ComputeMatchesThePacker)
{
    for (std::size_t n : {0u, 1u, 2047u, 2048u, 5000u}) {
        auto f = Module("Boost.kdl3", n);
        // The module CRC sits in bytes 8 to 11, lowest byte first. The casts come before the
        // shifts so that a high top byte is not shifted into the sign bit of an int.
        uint32_t stored = uint32_t(f[8]) | uint32_t(f[9]) << 8 | uint32_t(f[10]) << 16 | uint32_t(f[11]) << 24;
        EXPECT_EQ(Kdl3Verify_Compute("Boost.kdl3", f.data(), f.size(), kKdl3KindModule), stored) << n;
        EXPECT_EQ(Kdl3Verify(Put(f).c_str(), "Boost.kdl3"), kKdl3Ok) << n;
    }
}

}  // namespace
