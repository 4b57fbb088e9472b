// Kdna and Knam readers over a table of valid and malformed files.
#include "fxcore/models/daz/kdna.h"
#include "fxcore/models/knam.h"
#include "support/fxcore/model_fixture.h"
#include "platform/board/board_path.h"
#include "support/board_fixture.h"
#include "support/captured_stdout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using fixture::Bytes;
using fixture::Entry;
using fixture::Put32;

namespace {

// Selects the container under test; the helpers below map it to that container's offsets, codes
// and output tag.
enum class Kind { kKdna, kKnam };
const char* kPath = "daz_data/test.model";

// CORE floats and an INFO text; CORE is entry 0, INFO entry 1.
Bytes Base(Kind kind)
{
    // The header takes 64 bytes and the two directory entries 32 each, so CORE starts at byte 128
    // and its 8 floats fill 32 bytes. The cases below rely on these numbers.
    std::vector<fixture::Section> s = {fixture::Floats("CORE", fixture::Ramp(8)),
                                       fixture::Text("INFO", "{\"loudness_db\":-18}")};
    return kind == Kind::kKdna ? fixture::Kdna(1, s) : fixture::Knam(1, 3, 1871, s);
}

// Offset of the directory count word.
std::size_t CountWord(Kind kind) { return kind == Kind::kKdna ? 40 : 36; }
// Knam codes from here on are one higher than Kdna's, because Knam has an extra code 8 for a CRC
// mismatch, as its text table at the end of the suite shows.
uint32_t DirCode(Kind kind) { return kind == Kind::kKdna ? 8u : 9u; }
uint32_t FormCode(Kind kind) { return kind == Kind::kKdna ? 9u : 10u; }
// The trailing space belongs to the tag: expected lines are appended to it directly.
std::string Tag(Kind kind) { return kind == Kind::kKdna ? "[Kdna] " : "[Knam] "; }

// Both readers behind one face.
struct Reader {
    // Decides which of the two records each call uses; the other one stays zero unless a test
    // writes to it.
    Kind kind;
    KdnaFile d{};
    KnamFile n{};
    uint32_t Open(const char* path)
    {
        return kind == Kind::kKdna ? Kdna_Open(path, &d) : Knam_Open(path, &n);
    }
    void Close() { kind == Kind::kKdna ? Kdna_Close(&d) : Knam_Close(&n); }
    uint8_t* Data() const { return kind == Kind::kKdna ? d.data : n.data; }
    uint32_t Floats(const char* id, float** p, uint32_t* c)
    {
        return kind == Kind::kKdna ? Kdna_GetFloats(&d, id, p, c) : Knam_GetFloats(&n, id, p, c);
    }
    uint32_t Text(const char* id, char** t)
    {
        return kind == Kind::kKdna ? Kdna_GetText(&d, id, t) : Knam_GetText(&n, id, t);
    }
    // Compares the whole record bytewise with a zeroed one, so a pointer, size or header word left
    // behind by a refused open or by a close shows up.
    bool Zero() const
    {
        static const KdnaFile zd{};
        static const KnamFile zn{};
        return kind == Kind::kKdna ? std::memcmp(&d, &zd, sizeof d) == 0 : std::memcmp(&n, &zn, sizeof n) == 0;
    }
};

// One image and what opening it must give. The expected code is a function of the container
// because directory errors are 8 for Kdna and 9 for Knam.
struct OpenCase {
    const char* name;
    std::function<Bytes(Kind)> make;
    std::function<uint32_t(Kind)> code;
    const char* line;  // expected text in the output, or nullptr for none
};

// Edits a copy of the base image. The total-size word is not adjusted, so an edit that changes the
// length also makes the file disagree with its header.
Bytes Bent(Kind k, const std::function<void(Bytes&)>& f)
{
    Bytes b = Base(k);
    f(b);
    return b;
}

const OpenCase kOpenCases[] = {
    {"valid", [](Kind k) { return Base(k); }, [](Kind) { return 0u; }, nullptr},
    {"63_bytes", [](Kind k) { Bytes b = Base(k); b.resize(63); return b; }, [](Kind) { return 7u; }, nullptr},
    {"64_bytes_no_sections",
     [](Kind k) {
         Bytes b = Base(k);
         b.resize(64);
         // The total-size word follows the cut, otherwise the open would stop at the size mismatch
         // (7) and never reach the empty directory.
         Put32(b, 8, 64);
         Put32(b, CountWord(k), 0);
         return b;
     },
     DirCode, nullptr},
    {"wrong_magic", [](Kind k) { return Bent(k, [](Bytes& b) { b[0] = 'X'; }); }, [](Kind) { return 5u; }, nullptr},
    {"other_format_word",
     [](Kind k) {
         // Each container gets the format word that belongs to the other one, so a reader
         // accepting both would be caught.
         return Bent(k, [k](Bytes& b) { Put32(b, 4, k == Kind::kKdna ? 0x00400001u : 0x00400003u); });
     },
     [](Kind) { return 6u; }, nullptr},
    {"format_ver_right_header_size_wrong",
     [](Kind k) { return Bent(k, [](Bytes& b) { b[6] = 32; }); }, [](Kind) { return 6u; }, nullptr},
    {"total_size_short", [](Kind k) { return Bent(k, [](Bytes& b) { Put32(b, 8, fixture::Get32(b, 8) - 1); }); },
     [](Kind) { return 7u; }, nullptr},
    {"file_longer_than_total", [](Kind k) { return Bent(k, [](Bytes& b) { b.push_back(0); }); },
     [](Kind) { return 7u; }, nullptr},
    {"directory_past_end",
     [](Kind k) { return Bent(k, [k](Bytes& b) { Put32(b, CountWord(k), 40); }); }, DirCode, nullptr},
    // (n + 2) x 32 is 2^32 here: zero in 32 bits.
    {"count_wraps_to_zero",
     [](Kind k) { return Bent(k, [k](Bytes& b) { Put32(b, CountWord(k), 0x07FFFFFEu); }); }, DirCode, nullptr},
    // (n + 2) x 32 wraps to 32 in 32 bits.
    {"count_all_ones",
     [](Kind k) { return Bent(k, [k](Bytes& b) { Put32(b, CountWord(k), 0xFFFFFFFFu); }); }, DirCode, nullptr},
    {"offset_into_directory",
     [](Kind k) { return Bent(k, [](Bytes& b) { Put32(b, Entry(1, 4), 64 + 32 * 2 - 1); }); }, DirCode,
     "Section 'INFO' out of range (off=127 size="},
    {"offset_into_header", [](Kind k) { return Bent(k, [](Bytes& b) { Put32(b, Entry(0, 4), 0); }); }, DirCode,
     "Section 'CORE' out of range (off=0 size=32)"},
    {"offset_past_end",
     [](Kind k) {
         return Bent(k, [](Bytes& b) {
             // One byte past the end. The size is set to 0 so that only the offset can be at
             // fault.
             Put32(b, Entry(0, 4), static_cast<uint32_t>(b.size()) + 1);
             Put32(b, Entry(0, 8), 0);
         });
     },
     DirCode, "Section 'CORE' out of range"},
    {"size_past_end",
     [](Kind k) {
         // CORE starts at 128, so a size of file size minus 128 would end exactly at the file's
         // end; the extra 1 puts it one byte over.
         return Bent(k, [](Bytes& b) { Put32(b, Entry(0, 8), static_cast<uint32_t>(b.size()) - 128 + 1); });
     },
     DirCode, "Section 'CORE' out of range"},
    // offset + size wraps in 32 bits.
    {"size_wraps",
     [](Kind k) { return Bent(k, [](Bytes& b) { Put32(b, Entry(0, 8), 0xFFFFFFF0u); }); }, DirCode,
     "Section 'CORE' out of range (off=128 size=4294967280)"},
    {"section_ends_at_file_end",
     [](Kind k) {
         return Bent(k, [](Bytes& b) {
             // Stretches INFO to the last byte: offset plus size equal to the file size is still
             // in range.
             uint32_t off = fixture::Get32(b, Entry(1, 4));
             Put32(b, Entry(1, 8), static_cast<uint32_t>(b.size()) - off);
         });
     },
     [](Kind) { return 0u; }, nullptr},
    {"empty_section_at_file_end",
     [](Kind k) {
         return Bent(k, [](Bytes& b) {
             // The upper bound is inclusive for the offset too, as long as the section is empty.
             // Compare offset_past_end, which is one byte further and refused.
             Put32(b, Entry(1, 4), static_cast<uint32_t>(b.size()));
             Put32(b, Entry(1, 8), 0);
         });
     },
     [](Kind) { return 0u; }, nullptr},
    {"any_crc_word", [](Kind k) { return Bent(k, [](Bytes& b) { Put32(b, 12, 0xDEADBEEFu); }); },
     [](Kind) { return 0u; }, nullptr},
};

// Each suite runs once per container, in a temporary folder.
class FormatTest : public testing::TestWithParam<Kind> {
protected:
    fixture::TempCwd dir_;
};

// gtest adds this to the test name, so each parameter needs its own text made of letters, digits
// or underscores.
std::string FormatName(const testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::kKdna ? "Kdna" : "Knam";
}

class OpenTable : public FormatTest {};

TEST_P(OpenTable, EveryCaseGivesItsCodeAndLeavesNothingBehind)
{
    const Kind kind = GetParam();
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.name);
        fixture::WriteFile(kPath, c.make(kind));
        Reader r{kind};
        // No case expects 99, so a code that was never assigned cannot pass for a result.
        uint32_t code = 99;
        std::string out = Captured([&] { code = r.Open(kPath); });
        EXPECT_EQ(code, c.code(kind));
        // The expected text must stand at the very start of the output, but it may be cut short:
        // the INFO case ends at "size=" and leaves the number open.
        if (c.line)
            EXPECT_EQ(out.find(Tag(kind) + c.line), 0u) << out;
        else
            EXPECT_EQ(out, "");
        // Only a successful open owns a buffer to close. A refused one has to leave the record
        // zeroed by itself, which the check after this block demands of both outcomes.
        if (code == 0) {
            EXPECT_NE(r.Data(), nullptr);
            r.Close();
        }
        EXPECT_TRUE(r.Zero());
    }
}

TEST_P(OpenTable, MissingFileNullArgumentsAndErrorTexts)
{
    const Kind kind = GetParam();
    Reader r{kind};
    EXPECT_EQ(r.Open("daz_data/none.model"), 2u);
    EXPECT_TRUE(r.Zero());
    // A null path leaves the record as it was.
    r.d.size = r.n.size = 7;
    EXPECT_EQ(r.Open(nullptr), 1u);
    // The 7 written above must survive, which tells a null path from a missing file: the latter
    // leaves a zeroed record.
    EXPECT_EQ(kind == Kind::kKdna ? r.d.size : r.n.size, 7u);
    EXPECT_EQ(kind == Kind::kKdna ? Kdna_Open(kPath, nullptr) : Knam_Open(kPath, nullptr), 1u);
}

INSTANTIATE_TEST_SUITE_P(Formats, OpenTable, testing::Values(Kind::kKdna, Kind::kKnam), FormatName);

// One lookup that must be refused. A section that is absent gives the directory code; one that is
// present but of the wrong shape gives the form code.
struct LookupCase {
    const char* name;
    std::function<void(Bytes&)> bend;  // applied to the base image, which must still open
    const char* id;
    bool floats;                      // ask for floats, else text
    bool form_error;                  // form code rather than directory code
    const char* line;
};

// Within a directory entry, word 4 is the offset, word 8 the byte size and word 12 the float
// count. Each bend breaks one rule and keeps the others: misaligned_floats moves CORE to 136,
// which is 8 past a 16-byte boundary, but sets size 16 and count 4 so that the size check still
// passes.
const LookupCase kLookupCases[] = {
    {"missing", [](Bytes&) {}, "TBLA", true, false, nullptr},
    {"floats_of_text", [](Bytes&) {}, "INFO", true, true, nullptr},
    {"text_of_floats", [](Bytes&) {}, "CORE", false, true, nullptr},
    {"size_not_count_x4", [](Bytes& b) { Put32(b, Entry(0, 12), 7); }, "CORE", true, true,
     "Section 'CORE' size 32 != count*4 28"},
    // count x 4 is 2^32 + 32: 32 when computed in 32 bits.
    {"count_x4_wraps", [](Bytes& b) { Put32(b, Entry(0, 12), 0x40000008u); }, "CORE", true, true,
     "Section 'CORE' size 32 != count*4 4294967328"},
    {"misaligned_floats", [](Bytes& b) { Put32(b, Entry(0, 4), 136); Put32(b, Entry(0, 8), 16); Put32(b, Entry(0, 12), 4); },
     "CORE", true, true, "Section 'CORE' not 16B aligned (off=136)"},
    {"text_without_nul",
     [](Bytes& b) {
         uint32_t off = fixture::Get32(b, Entry(1, 4));
         uint32_t size = fixture::Get32(b, Entry(1, 8));
         // The terminator is the section's last byte, so replacing it leaves the text open-ended
         // even if a zero byte happens to follow the section.
         b[off + size - 1] = '}';
     },
     "INFO", false, true, "Section 'INFO' is not NUL terminated"},
    {"text_of_size_zero", [](Bytes& b) { Put32(b, Entry(1, 8), 0); }, "INFO", false, true,
     "Section 'INFO' is not NUL terminated"},
};

class LookupTable : public FormatTest {};

TEST_P(LookupTable, RefusedLookupsChangeNothing)
{
    const Kind kind = GetParam();
    for (const LookupCase& c : kLookupCases) {
        SCOPED_TRACE(c.name);
        Bytes b = Base(kind);
        c.bend(b);
        fixture::WriteFile(kPath, b);
        Reader r{kind};
        ASSERT_EQ(r.Open(kPath), 0u);
        // The outputs start as the reader's own address and 12345, values no lookup would hand
        // out, so any write on a refused lookup is seen. The address is only compared, never read
        // through.
        float* floats = reinterpret_cast<float*>(&r);
        uint32_t count = 12345;
        char* text = reinterpret_cast<char*>(&r);
        uint32_t code = 99;
        std::string out = Captured([&] { code = c.floats ? r.Floats(c.id, &floats, &count) : r.Text(c.id, &text); });
        EXPECT_EQ(code, c.form_error ? FormCode(kind) : DirCode(kind));
        // The whole output has to match here, newline included, and a case without a line must
        // print nothing.
        EXPECT_EQ(out, c.line ? Tag(kind) + c.line + "\n" : "");
        EXPECT_EQ(floats, reinterpret_cast<float*>(&r));
        EXPECT_EQ(count, 12345u);
        EXPECT_EQ(text, reinterpret_cast<char*>(&r));
        r.Close();
    }
}

TEST_P(LookupTable, SectionsPointIntoTheAlignedBuffer)
{
    const Kind kind = GetParam();
    fixture::WriteFile(kPath, Base(kind));
    Reader r{kind};
    ASSERT_EQ(r.Open(kPath), 0u);
    float* floats = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(r.Floats("CORE", &floats, &count), 0u);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(floats) % 16, 0u);
    EXPECT_EQ(floats[1], fixture::Ramp(8)[1]);
    // The lookup returns a pointer into the reader's buffer, not a copy, so it must not be used
    // after the close below.
    EXPECT_GE(reinterpret_cast<uint8_t*>(floats), r.Data());
    // Both outputs are optional; with neither, the call only reports whether the section is usable
    // as floats.
    EXPECT_EQ(r.Floats("CORE", nullptr, nullptr), 0u);
    char* text = nullptr;
    ASSERT_EQ(r.Text("INFO", &text), 0u);
    EXPECT_STREQ(text, "{\"loudness_db\":-18}");
    r.Close();
    EXPECT_TRUE(r.Zero());
    // A closed record has no sections.
    EXPECT_EQ(r.Floats("CORE", &floats, &count), DirCode(kind));
    EXPECT_EQ(r.Text("INFO", &text), DirCode(kind));
    // Closing a record that is already closed must be accepted.
    r.Close();
}

INSTANTIATE_TEST_SUITE_P(Formats, LookupTable, testing::Values(Kind::kKdna, Kind::kKnam), FormatName);

TEST(KdnaFile, HeaderWordsDuplicatesAndHasSection)
{
    fixture::TempCwd dir;
    Bytes b = fixture::Kdna(2, {fixture::Floats("CORE", {1.0f, 2.0f}), fixture::Floats("CORE", {3.0f}),
                                fixture::Text("UIDF", "{}")});
    // Gives each header word a value derived from its own offset, for example 0x1014 at 20, so two
    // swapped fields cannot pass. Word 40 is the section count and is left alone, or the directory
    // would no longer match.
    for (uint32_t o = 20; o <= 44; o += 4)
        if (o != 40)
            Put32(b, o, 0x1000 + o);
    fixture::WriteFile(kPath, b);
    KdnaFile f{};
    ASSERT_EQ(Kdna_Open(kPath, &f), 0u);
    EXPECT_EQ(f.size, b.size());
    EXPECT_EQ(f.arch_id, 2u);
    EXPECT_EQ(f.word20, 0x1014u);
    EXPECT_EQ(f.word24, 0x1018u);
    EXPECT_EQ(f.word28, 0x101Cu);
    EXPECT_EQ(f.word32, 0x1020u);
    EXPECT_EQ(f.word36, 0x1024u);
    EXPECT_EQ(f.section_count, 3u);
    EXPECT_EQ(f.word44, 0x102Cu);
    float* p = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(Kdna_GetFloats(&f, "CORE", &p, &n), 0u);
    EXPECT_EQ(n, 2u);  // the first of two entries counts
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(Kdna_HasSection(&f, "UIDF"), 1);
    EXPECT_EQ(Kdna_HasSection(&f, "PARM"), 0);
    EXPECT_EQ(Kdna_HasSection(&f, nullptr), 0);
    EXPECT_EQ(Kdna_HasSection(nullptr, "UIDF"), 0);
    Kdna_Close(&f);
    // A closed record answers like one without sections.
    EXPECT_EQ(Kdna_HasSection(&f, "UIDF"), 0);
    Kdna_Close(nullptr);
}

TEST(KnamFile, HeaderWords)
{
    fixture::TempCwd dir;
    // The arguments come back below as topology 1, 8 channels and 1871 weights; all differ, so a
    // mix-up between the fields shows.
    Bytes b = fixture::Knam(1, 8, 1871, {fixture::Floats("CORE", {1.0f})});
    Put32(b, 20, 21);
    Put32(b, 24, 22);
    fixture::WriteFile(kPath, b);
    KnamFile f{};
    ASSERT_EQ(Knam_Open(kPath, &f), 0u);
    EXPECT_EQ(f.topology, 1u);
    EXPECT_EQ(f.word20, 21u);
    EXPECT_EQ(f.word24, 22u);
    EXPECT_EQ(f.channels, 8u);
    EXPECT_EQ(f.weight_count, 1871u);
    EXPECT_EQ(f.section_count, 1u);
    Knam_Close(&f);
}

TEST(ModelFileTexts, BothTables)
{
    // Both arrays are indexed by code. Knam's CRC text at 8 moves the two section texts to 9 and
    // 10, so the unknown text begins at 10 for Kdna and at 11 for Knam.
    const char* kdna[] = {"OK", "引数不正", "ファイルを開けない", "読み込み失敗", "メモリ確保失敗",
                          "magic が KDNA でない", "format_ver 非対応", "サイズ不一致", "セクションが無い/範囲外",
                          "セクション形式が想定外", "不明なエラー", "不明なエラー"};
    const char* knam[] = {"OK", "引数不正", "ファイルを開けない", "読み込み失敗", "メモリ確保失敗",
                          "magic が KNAM でない", "format_ver 非対応", "サイズ不一致", "CRC32 不一致",
                          "セクションが無い/範囲外", "セクション形式が想定外", "不明なエラー"};
    for (uint32_t c = 0; c < 12; ++c) {
        EXPECT_STREQ(Kdna_ErrorText(c), kdna[c]) << c;
        EXPECT_STREQ(Knam_ErrorText(c), knam[c]) << c;
    }
    EXPECT_STREQ(Kdna_ErrorText(0xFFFFFFFFu), "不明なエラー");
}

// Instrument paths go through the board mapping (host builds only: on the
// instrument they are the real ones).
TEST(ModelFilePaths, InstrumentPathsAreMapped)
{
    TestBoard board("", false);
    // An empty root means paths are not mapped, and the write below would land in the real
    // instrument folder.
    if (BoardPath_Root()[0] == '\0')
        GTEST_SKIP() << "instrument build";
    const char* path = "/usr/local/R382/nam_data/mapped.knam";
    fixture::WriteBoardFile(path, fixture::Knam(1, 3, 1871, {fixture::Floats("CORE", {1.0f})}));
    KnamFile f{};
    ASSERT_EQ(Knam_Open(path, &f), 0u);
    Knam_Close(&f);
    KdnaFile d{};
    // Code 5 is the wrong magic of a Knam file. Getting it rather than 2 also proves that
    // Kdna_Open found the file through the mapping.
    EXPECT_EQ(Kdna_Open(path, &d), 5u);
}

// The receipt CRC covers the receiving name but not the file's last 16 bytes.
TEST(KdnaCrc, NameCountsLastSixteenBytesDoNot)
{
    Bytes b = fixture::Kdna(1, {fixture::Floats("CORE", fixture::Ramp(4))}, "a.kdna");
    uint32_t word = fixture::Get32(b, 12);
    EXPECT_EQ(word, fixture::KdnaCrcWord(b, "a.kdna"));
    EXPECT_NE(word, fixture::KdnaCrcWord(b, "b.kdna"));
    Bytes tail = b;
    // Overwrites exactly the last 16 bytes; the word must stay the same.
    for (std::size_t i = tail.size() - 16; i < tail.size(); ++i)
        tail[i] = 0xA5;
    EXPECT_EQ(fixture::KdnaCrcWord(tail, "a.kdna"), word);
    Bytes body = b;
    // The byte just before those 16 is the last one covered, so a single flipped bit there must
    // change the word.
    body[body.size() - 17] ^= 1;
    EXPECT_NE(fixture::KdnaCrcWord(body, "a.kdna"), word);
}

}  // namespace
