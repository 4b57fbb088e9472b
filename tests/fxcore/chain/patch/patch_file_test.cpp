// Patch file conversions: round trips and the chunk rules.
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch_fixtures.h"
#include "support/captured_stdout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Checks both directions between a PatchData record and the packed file. Fixture_Pack turns a
// record into bytes, ConvertPatch sorts the chunks of a file into the slots of a PatchImage, and
// Unpack makes a record from that image, so a round trip runs them in this order. The chunk rules
// are tried on bytes laid out by PatchFileBuilder, the rules of Unpack mostly on images altered
// after a good conversion. ConvertPatch lets through more than Unpack does: its limit is 32 units,
// while Unpack already refuses 13.
struct Buffers {
    PatchImage image;
    PatchData patch;
};

// The sizes follow from 448 header bytes, five chunk headers of 8 bytes and 4032 + 116 + 4552
// bytes of data, which is 9188 without a comment. The comment adds its length rounded up to a
// multiple of four in each part: 1 character gives 9192, and 201 characters give 200 + 4, so 9392.
TEST(PatchFile, RoundTripGivesBackThePatch)
{
    auto b = std::make_unique<Buffers>();
    auto p = std::make_unique<PatchData>();
    struct Fixture {
        const char* name;
        uint32_t seed;
        std::size_t comment;
        uint32_t size;
    };
    const Fixture fixtures[] = {
        {"no comment", 1, 0, 9188},  {"one character", 2, 1, 9192},  {"one part full", 3, 200, 9388},
        {"second part", 4, 201, 9392}, {"full comment", 5, 400, 9588},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        Fixture_FillPatch(p.get(), f.seed, f.comment);
        std::vector<uint8_t> file = Fixture_Pack(*p);
        ASSERT_EQ(file.size(), f.size);
        ASSERT_EQ(ConvertPatch(&b->image, file.data(), static_cast<uint32_t>(file.size())), 0);
        ASSERT_EQ(Unpack(&b->patch, &b->image), 0);
        // The expected side is Fixture_AsStored(*p) and not *p, because the record is compared
        // with what storing makes of it.
        EXPECT_TRUE(Fixture_SamePatch(b->patch, Fixture_AsStored(*p)));
        EXPECT_EQ(std::strlen(b->patch.comment), f.comment);
    }
}

TEST(PatchFile, EmptyPatchRoundTrips)
{
    auto p = std::make_unique<PatchData>();
    auto b = std::make_unique<Buffers>();
    EmptyPatch_Fill(p.get());
    std::vector<uint8_t> file = Fixture_Pack(*p);
    ASSERT_EQ(file.size(), 9188u);
    ASSERT_EQ(ConvertPatch(&b->image, file.data(), static_cast<uint32_t>(file.size())), 0);
    // ckSize leaves out the 8 bytes of the outer id and of the size word itself: 9188 - 8 = 9180.
    EXPECT_EQ(b->image.hdr.ckSize, 9180u);
    ASSERT_EQ(Unpack(&b->patch, &b->image), 0);
    EXPECT_TRUE(Fixture_SamePatch(b->patch, *p));
    // The comparison covers the whole image struct, so the template must match a converted file in
    // its headers, its slots and the unused bytes of the slots alike.
    EXPECT_EQ(std::memcmp(&b->image, EmptyPatch_GetTemplate(), sizeof b->image), 0);
}

TEST(PatchFile, PackSplitsTheCommentIntoPaddedParts)
{
    auto p = std::make_unique<PatchData>();
    auto b = std::make_unique<Buffers>();
    // 201 characters are the shortest comment that needs the second part: 200 fill TXJ1 and one is
    // left for TXE1.
    Fixture_FillPatch(p.get(), 9, 201);
    std::vector<uint8_t> file = Fixture_Pack(*p);
    uint32_t txj1, txe1;
    std::memcpy(&txj1, file.data() + 448 + 4, 4);
    // TXJ1 starts right behind the 448-byte header. Its 8-byte chunk header and 200 bytes of text
    // put TXE1 at 656, its size word at 660 and its text at 664.
    std::memcpy(&txe1, file.data() + 448 + 8 + 200 + 4, 4);
    EXPECT_EQ(std::memcmp(file.data() + 448, "TXJ1", 4), 0);
    EXPECT_EQ(txj1, 200u);
    EXPECT_EQ(std::memcmp(file.data() + 656, "TXE1", 4), 0);
    // The stored size counts the padding, so a single character is recorded as 4 bytes and the
    // three bytes behind it must be zero.
    EXPECT_EQ(txe1, 4u);
    EXPECT_EQ(file[664], static_cast<uint8_t>(p->comment[200]));
    EXPECT_EQ(file[665], 0);
    EXPECT_EQ(file[666], 0);
    EXPECT_EQ(file[667], 0);
    ASSERT_EQ(ConvertPatch(&b->image, file.data(), static_cast<uint32_t>(file.size())), 0);
    ASSERT_EQ(Unpack(&b->patch, &b->image), 0);
    EXPECT_EQ(std::string(b->patch.comment), std::string(p->comment));
}

TEST(PatchFile, PackHeaderCarriesNamesAndSceneATypes)
{
    auto p = std::make_unique<PatchData>();
    Fixture_FillPatch(p.get(), 11, 0);
    std::vector<uint8_t> file = Fixture_Pack(*p);
    PatchFileFixedHdr h;
    std::memcpy(&h, file.data(), sizeof h);
    EXPECT_EQ(h.version, 4u);
    EXPECT_EQ(h.word20, 1u);
    // Whoever changes the file length must keep this relation, as the reader works out from ckSize
    // where the chunks end.
    EXPECT_EQ(h.ckSize, file.size() - 8);
    EXPECT_EQ(std::memcmp(h.name, p->name, 32), 0);
    EXPECT_EQ(std::memcmp(h.sceneName[3], p->sceneName[3], 32), 0);
    // The header repeats word[1] of the units in block 0, so the types can be read without
    // unpacking the chunks.
    for (uint32_t u = 0; u < kUnitCount; ++u)
        EXPECT_EQ(h.typeId[u], p->unit[0][u].word[1]);
    // typeId has room for more entries than the 14 units of the record; the first entry behind
    // them must stay zero.
    EXPECT_EQ(h.typeId[14], 0u);
}

TEST(PatchFile, PackRefusesWhatTheRecordCannotHold)
{
    auto p = std::make_unique<PatchData>();
    std::vector<uint8_t> out(kPatchFileMax);
    Fixture_FillPatch(p.get(), 3, 0);
    p->usedUnit = 15;  // the record has 14 units per block
    EXPECT_EQ(Pack(out.data(), p.get()), -1);
    p->usedUnit = 32;
    EXPECT_EQ(Pack(out.data(), p.get()), -1);
    // The unit count is put back to a good value first, so that the scene count alone can cause
    // the next refusal.
    p->usedUnit = 14;
    p->usedScene = 5;
    EXPECT_EQ(Pack(out.data(), p.get()), -1);
    // A null on either side gives -1 like a bad count does. The second call passes null for the
    // record, which therefore has to be checked before its counts are read.
    EXPECT_EQ(Pack(nullptr, p.get()), -1);
    EXPECT_EQ(Pack(out.data(), nullptr), -1);
}

// --- ConvertPatch on hand-made files ---------------------------------------------

struct ChunkCase {
    const char* name;
    // Builds the bytes when the case runs, so a case can resize or overwrite the builder's result
    // before it is converted.
    std::function<std::vector<uint8_t>()> file;
    int32_t result;
    const char* message;  // part of the printed line; null for none
    // Run only when the conversion returned 0; refused files have null here, and what they leave
    // in the image is not looked at.
    std::function<void(const PatchImage&)> check;
};

// Counts how many of the n bytes equal v and writes nothing. Comparing the count with a chunk's
// size shows that its bytes arrived and that no more of them did.
uint32_t Fill(const uint8_t* p, std::size_t n, uint8_t v)
{
    uint32_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += p[i] == v;
    return count;
}

TEST(PatchFile, ConvertPatchChunkRules)
{
    // Bytes(n) sets the outer ckSize apart from the real length. With 440 the header just fits
    // (440 + 8 = 448), 441 promises one byte that is not there, and 439 leaves 439 - 440 = -1. A
    // chunk must fit three limits: the remaining ckSize, the bytes present and its slot in the
    // image. A chunk size of 0xFFFFFFF8 plus its 8-byte header would wrap to 0 in 32 bits, so it
    // has to be refused by comparing it with the space left.
    const std::vector<ChunkCase> cases = {
        {"shorter than the header", [] { auto b = PatchFileBuilder().Bytes(); b.resize(447); return b; }, -1,
         "srcSize(447) < sizeof(PatchFileFixedHdr)(448)", nullptr},
        {"wrong outer id", [] { auto b = PatchFileBuilder().Standard().Bytes(); std::memcpy(b.data(), "PTCX", 4); return b; },
         -1, "Invalid PtcfCkId (PTCX)", nullptr},
        {"zero ckSize", [] { return PatchFileBuilder().Standard().Bytes(0); }, -1, "PtcFCkHdr.ckSize is 0", nullptr},
        {"33 units", [] { return PatchFileBuilder().Word(12, 33).Standard().Bytes(); }, -1, "usedUnit(33) > MAX(32)", nullptr},
        {"9 scenes", [] { return PatchFileBuilder().Word(16, 9).Standard().Bytes(); }, -1, "usedScene(9) > MAX(8)", nullptr},
        {"header only", [] { return PatchFileBuilder().Bytes(440); }, 0, nullptr,
         [](const PatchImage& im) { EXPECT_EQ(im.edtbHdr.ckSize, 0u); EXPECT_EQ(im.hdr.usedUnit, 14u); }},
        {"header claims one byte more", [] { return PatchFileBuilder().Bytes(441); }, -1,
         "Not enough space for ChunkHdr. end-p(0) < sizeof(PatchDataChunkHdr)(8)", nullptr},
        {"ckSize below the header", [] { return PatchFileBuilder().Standard().Bytes(439); }, -1, "sizeRem(-1) < 0", nullptr},
        {"ckSize negative as signed", [] { return PatchFileBuilder().Standard().Bytes(0xFFFFFFF0u); }, -1, "sizeRem(", nullptr},
        {"chunk longer than the file", [] { return PatchFileBuilder().Chunk("EDTB", 100, 0x11, 4032).Bytes(448 + 8 + 4032 - 8); }, -1,
         "Not enough space for Chunk data (EDTB). end-p(100) < hdr.ckSize(4032)", nullptr},
        {"chunk size near 4 GiB", [] { return PatchFileBuilder().Chunk("PRM2", 16, 0x11, 0xFFFFFFF8u).Bytes(448 + 16); }, -1,
         "Not enough space for Chunk data (PRM2)", nullptr},
        {"EDTB too large", [] { return PatchFileBuilder().Chunk("EDTB", 4036).Bytes(); }, -1,
         "EditBufCk size(4036) > buffer size(4032)", nullptr},
        {"PRM2 too large", [] { return PatchFileBuilder().Chunk("PRM2", 120).Bytes(); }, -1,
         "PatchParamCk size(120) > buffer size(116)", nullptr},
        {"PRM3 too large", [] { return PatchFileBuilder().Chunk("PRM3", 4556).Bytes(); }, -1,
         "PatchFunctionCk size(4556) > buffer size(4552)", nullptr},
        {"short PRM3", [] { return PatchFileBuilder().Chunk("EDTB", 4032).Chunk("PRM2", 116).Chunk("PRM3", 3000, 0x22).Bytes(); }, 0,
         nullptr, [](const PatchImage& im) { EXPECT_EQ(im.prm3Hdr.ckSize, 3000u); EXPECT_EQ(Fill(im.prm3, 4552, 0x22), 3000u); }},
        {"TXJ1 of 300 bytes", [] { return PatchFileBuilder().Chunk("TXJ1", 300, 'x').Chunk("EDTB", 4032).Bytes(); }, 0, nullptr,
         [](const PatchImage& im) {
             // An oversized text part is cut to its 200-byte slot, whereas EDTB, PRM2 and PRM3 are
             // refused when too large. The reader must still step over all 300 bytes, or it would
             // not find the EDTB chunk behind them.
             EXPECT_EQ(im.txj1Hdr.ckSize, 200u);
             EXPECT_EQ(Fill(reinterpret_cast<const uint8_t*>(im.txj1), 200, 'x'), 200u);
             EXPECT_EQ(im.edtbHdr.ckSize, 4032u);
         }},
        {"unknown chunk between known ones", [] { return PatchFileBuilder().Chunk("EDTB", 4032, 0x33).Chunk("ZZZZ", 52, 0xA7).Chunk("PRM2", 116, 0x55).Bytes(); },
         0, nullptr,
         [](const PatchImage& im) {
             EXPECT_EQ(im.edtbHdr.ckSize, 4032u);
             EXPECT_EQ(Fill(im.prm2, 116, 0x55), 116u);
             // Searches the whole image for the filler of the unknown chunk: its 52 bytes must be
             // skipped without landing in any slot.
             EXPECT_EQ(Fill(reinterpret_cast<const uint8_t*>(&im), sizeof im, 0xA7), 0u);
         }},
        {"a chunk twice keeps the later", [] { return PatchFileBuilder().Chunk("PRM2", 116, 0x01).Chunk("PRM2", 8, 0x02).Bytes(); }, 0, nullptr,
         [](const PatchImage& im) { EXPECT_EQ(im.prm2Hdr.ckSize, 8u); EXPECT_EQ(Fill(im.prm2, 116, 0x02), 8u); }},
        {"bytes behind ckSize are ignored", [] { auto b = PatchFileBuilder().Standard().Bytes(); b.resize(b.size() + 77, 0xEE); return b; },
         0, nullptr, [](const PatchImage& im) { EXPECT_EQ(im.hdr.ckSize, 9180u); }},
        {"chunks beyond ckSize", [] { return PatchFileBuilder().Standard().Bytes(440 + 8); }, 0, nullptr,
         [](const PatchImage& im) { EXPECT_EQ(im.txj1Hdr.ckSize, 0u); EXPECT_EQ(im.edtbHdr.ckSize, 0u); }},
        {"missing chunks leave their slots zero", [] { return PatchFileBuilder().Chunk("PRM2", 116).Bytes(); }, 0, nullptr,
         [](const PatchImage& im) { EXPECT_EQ(im.edtbHdr.ckSize, 0u); EXPECT_EQ(im.prm3Hdr.ckSize, 0u); }},
    };
    // One image serves all cases, so slots that must be zero depend on ConvertPatch clearing them.
    // EDTB is filled with 4032 bytes in one case and expected empty in a later one.
    auto image = std::make_unique<PatchImage>();
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = c.file();
        // 99 is no expected result, so a call that never assigned r would fail the comparison.
        int32_t r = 99;
        std::string out = Captured([&] { r = ConvertPatch(image.get(), file.data(), static_cast<uint32_t>(file.size())); });
        EXPECT_EQ(r, c.result);
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        } else {
            // An accepted file must print nothing at all, not even for a chunk that was skipped or
            // cut.
            EXPECT_EQ(out, "");
        }
        if (c.check && r == 0)
            c.check(*image);
    }
}

TEST(PatchFile, ConvertPatchRefusesMissingBuffers)
{
    auto image = std::make_unique<PatchImage>();
    uint8_t byte = 0;
    std::string out = Captured([&] {
        EXPECT_EQ(ConvertPatch(nullptr, &byte, 1), -1);
        // The size of 9000 would pass the length check, so the null source must be caught before
        // the header is read.
        EXPECT_EQ(ConvertPatch(image.get(), nullptr, 9000), -1);
    });
    EXPECT_NE(out.find("[ConvertPatch] Error: dst or src is NULL"), std::string::npos);
}

// --- Unpack ------------------------------------------------------------------------------

TEST(PatchFile, UnpackOfShortChunks)
{
    auto b = std::make_unique<Buffers>();
    auto p = std::make_unique<PatchData>();
    Fixture_FillPatch(p.get(), 21, 0);
    std::vector<uint8_t> file = Fixture_Pack(*p);
    // The conversion is complete and only the sizes in the image are cut afterwards. The full data
    // still lies in the slots, so a result that ends early shows that Unpack goes by ckSize.
    ASSERT_EQ(ConvertPatch(&b->image, file.data(), static_cast<uint32_t>(file.size())), 0);

    // An EDTB of 2500 bytes: scenes A and B, C and D zero.
    b->image.edtbHdr.ckSize = 2500;
    // A PRM3 of 3000 bytes: level words 100, the rest behind byte 3000 zero.
    b->image.prm3Hdr.ckSize = 3000;
    ASSERT_EQ(Unpack(&b->patch, &b->image), 0);
    // One scene takes 4032 / 4 = 1008 bytes. 2500 bytes hold two whole scenes, 2016 bytes, and the
    // 484 bytes of a third are dropped instead of being copied in part.
    EXPECT_EQ(std::memcmp(b->patch.unit, p->unit, 2 * sizeof p->unit[0]), 0);
    for (uint32_t s = 2; s < kUnitBlockCount; ++s)
        for (uint32_t u = 0; u < kUnitCount; ++u)
            for (uint32_t w = 0; w < kUnitPrmWords; ++w)
                ASSERT_EQ(b->patch.unit[s][u].word[w], 0u);
    for (uint32_t level : b->patch.functionSetting.outLevel)
        EXPECT_EQ(level, 100u);
    const auto* fn = reinterpret_cast<const uint8_t*>(&b->patch.functionSetting);
    EXPECT_EQ(std::memcmp(fn, &p->functionSetting, 3000), 0);
    // The zero count starts at 3328 and not at 3000, because the level words behind the cut are
    // set to 100 and would disturb it.
    EXPECT_EQ(Fill(fn + 3328, 4552 - 3328, 0), 4552u - 3328u);
}

TEST(PatchFile, UnpackRefusals)
{
    auto p = std::make_unique<PatchData>();
    Fixture_FillPatch(p.get(), 5, 0);
    std::vector<uint8_t> file = Fixture_Pack(*p);
    struct Case {
        const char* name;
        // Alters the image after ConvertPatch, which would itself refuse the oversized chunks.
        std::function<void(PatchImage&)> spoil;
        const char* message;
    };
    // Each slot size is one byte over its limit. 0x80000000 is printed as a negative number yet
    // must be refused, so a signed comparison with 116 would let it through. The counts are
    // refused below the maximum too, although the message says "> MAX", and "usedSene" has to
    // match the printed spelling.
    const Case cases[] = {
        {"13 units", [](PatchImage& im) { im.hdr.usedUnit = 13; }, "usedUnit(13) > MAX"},
        {"3 scenes", [](PatchImage& im) { im.hdr.usedScene = 3; }, "usedSene(3) > MAX"},
        {"EDTB slot too large", [](PatchImage& im) { im.edtbHdr.ckSize = 4033; }, "EDTB payload(4033) > struct buffer(4032)"},
        {"PRM2 slot too large", [](PatchImage& im) { im.prm2Hdr.ckSize = 117; }, "PRM2 payload(117) > sizeof(TotalSetting)(116)"},
        {"PRM2 slot negative", [](PatchImage& im) { im.prm2Hdr.ckSize = 0x80000000u; }, "PRM2 payload(-2147483648)"},
        {"PRM3 slot too large", [](PatchImage& im) { im.prm3Hdr.ckSize = 4553; }, "PRM3 payload(4553) > sizeof(FunctionSetting)(4552)"},
    };
    auto b = std::make_unique<Buffers>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Converted afresh for each case, so that one altered field does not carry over into the
        // next.
        ASSERT_EQ(ConvertPatch(&b->image, file.data(), static_cast<uint32_t>(file.size())), 0);
        c.spoil(b->image);
        int32_t r = 0;
        std::string out = Captured([&] { r = Unpack(&b->patch, &b->image); });
        EXPECT_EQ(r, -1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    std::string out = Captured([&] { EXPECT_EQ(Unpack(nullptr, &b->image), -1); });
    EXPECT_NE(out.find("[Unpack] Error: NULL pointer"), std::string::npos);
}

TEST(PatchFile, UnpackCommentStopsAtTheFirstZeroOfEachPart)
{
    auto b = std::make_unique<Buffers>();
    std::vector<uint8_t> file = PatchFileBuilder()
                                    .Chunk("TXJ1", 8, 'a')
                                    .Chunk("TXE1", 8, 'b')
                                    .Chunk("EDTB", 4032)
                                    .Chunk("PRM2", 116)
                                    .Chunk("PRM3", 4552)
                                    .Bytes();
    // 448 + 8 is the first text byte of TXJ1; the zero goes on its fourth byte.
    file[448 + 8 + 3] = 0;  // "aaa" then a zero inside the first part
    ASSERT_EQ(ConvertPatch(&b->image, file.data(), static_cast<uint32_t>(file.size())), 0);
    ASSERT_EQ(Unpack(&b->patch, &b->image), 0);
    // The second part is joined directly behind the three characters kept from the first, not
    // placed at offset 200: 3 + 8 = 11 characters.
    EXPECT_STREQ(b->patch.comment, "aaabbbbbbbb");
    // Image slots that claim more than they hold are read only as far as the slot goes.
    b->image.txj1Hdr.ckSize = 0xFFFFFFFFu;
    b->image.txe1Hdr.ckSize = 0xFFFFFFFFu;
    std::memset(b->image.txj1, 'c', sizeof b->image.txj1);
    std::memset(b->image.txe1, 'd', sizeof b->image.txe1);
    ASSERT_EQ(Unpack(&b->patch, &b->image), 0);
    // Neither slot contains a zero now, so the slot size alone ends each copy at 200. The length
    // of 400 also needs a terminator written behind the last character.
    EXPECT_EQ(std::strlen(b->patch.comment), 400u);
    EXPECT_EQ(b->patch.comment[199], 'c');
    EXPECT_EQ(b->patch.comment[200], 'd');
}

}  // namespace
