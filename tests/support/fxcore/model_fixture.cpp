/*
 * Builds model container images in memory and puts them on disk for tests. The section makers
 * yield id, bytes and count; Layout packs these behind a 64-byte header and a directory, and Kdna
 * or Knam then fills in its own header words. DazParm produces matching JSON and weights for the
 * parameter sections. A test can bend the finished bytes with Put32, but a Kdna image changed in
 * its covered range needs its CRC word computed again.
 */
#include "support/fxcore/model_fixture.h"

#include "platform/board/board_path.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fixture {

Section Floats(const std::string& id, const std::vector<float>& values)
{
    // The count is in floats and the data in bytes: three values give count 3 and 12 bytes.
    Section s{id, 1, Bytes(values.size() * 4), static_cast<uint32_t>(values.size())};
    if (!values.empty())
        std::memcpy(s.data.data(), values.data(), s.data.size());
    return s;
}

Section Text(const std::string& id, const std::string& text)
{
    Section s{id, 0, Bytes(text.begin(), text.end()), 0};
    // The terminator is part of the section's size, so "{}" is stored as 3 bytes.
    s.data.push_back(0);
    return s;
}

Section Parm(const std::string& json) { return Text("PARM", json); }
Section Uidf(const std::string& json) { return Text("UIDF", json); }
Section Info(const std::string& json) { return Text("INFO", json); }
Section Tbla(const std::vector<float>& values) { return Floats("TBLA", values); }
Section Tblb(const std::vector<float>& values) { return Floats("TBLB", values); }

// Generates the weights while it writes the JSON, since each section's tbl_ofs is the table's
// length at that moment. Sections are therefore laid out group by group, pre before post.
DazTables DazParm(const DazParmLayout& layout)
{
    DazTables t;
    // The multiplication spreads neighbouring seeds far apart, so seeds 1 and 2 don't begin with
    // nearly equal weights.
    uint32_t rng = layout.seed * 2654435761u + 12345u;
    auto next = [&] {
        rng = rng * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly; dividing by 2^23 and subtracting 1 maps them to -1
        // up to just below 1, before scaling.
        return layout.weightScale * (static_cast<float>(rng >> 8) / 8388608.0f - 1.0f);
    };
    auto list = [](const std::vector<std::string>& items) {
        std::string s = "[";
        for (std::size_t i = 0; i < items.size(); ++i)
            s += (i ? "," : "") + items[i];
        return s + "]";
    };
    auto section = [&](const DazSectionLayout& sec) {
        std::vector<std::pair<int, int>> dims = sec.dims;
        // With the default single src and single kind this is {1, 4}.
        if (dims.empty())
            dims.push_back({static_cast<int>(sec.src.size()), 3 * static_cast<int>(sec.kinds.size()) + 1});
        // Counted in floats, not bytes.
        const std::size_t ofs = t.tbla.size();
        for (auto [in, out] : dims)
            for (int i = 0; i < in * out + out; ++i)
                t.tbla.push_back(next());
        std::vector<std::string> src, kinds, pmin, pmax, d;
        for (int v : sec.src)
            src.push_back(std::to_string(v));
        for (int v : sec.kinds) {
            kinds.push_back(std::to_string(v));
            pmin.push_back("100");
            pmax.push_back("8000");
        }
        for (auto [in, out] : dims)
            d.push_back("{\"in\":" + std::to_string(in) + ",\"out\":" + std::to_string(out) + "}");
        // The adjustment changes the declared length alone; the table keeps its real floats, so a
        // test can make the two disagree.
        const long len = static_cast<long>(t.tbla.size() - ofs) + sec.tblLenAdjust;
        return "{\"src\":" + list(src) + ",\"kinds\":" + list(kinds) + ",\"range\":{\"p0_min\":" + list(pmin) +
               ",\"p0_max\":" + list(pmax) +
               ",\"p1_min\":-12,\"p1_max\":12,\"t_min\":-6,\"t_max\":6,\"p2_min\":0.5,\"p2_max\":4},\"dims\":" +
               list(d) + ",\"tbl_ofs\":" + std::to_string(ofs) + ",\"tbl_len\":" + std::to_string(len) + "}";
    };
    std::vector<std::string> ctrls, groups;
    for (const std::string& c : layout.ctrls)
        ctrls.push_back("{\"id\":\"" + c + "\"}");
    for (const DazGroupLayout& g : layout.groups) {
        std::vector<std::string> parts;
        if (g.pre.present)
            parts.push_back("\"pre\":" + section(g.pre));
        if (g.post.present)
            parts.push_back("\"post\":" + section(g.post));
        std::string body;
        for (std::size_t i = 0; i < parts.size(); ++i)
            body += (i ? "," : "") + parts[i];
        // A group with neither part still appears, with an empty "sections" object, so group
        // positions match the layout.
        groups.push_back("{\"sections\":{" + body + "}}");
    }
    t.parm = "{";
    if (!layout.smoothing.empty())
        t.parm += "\"smoothing\":" + layout.smoothing + ",";
    t.parm += "\"ctrls\":" + list(ctrls) + ",\"groups\":" + list(groups) + "}";
    return t;
}

// Little-endian whatever the host; at() throws std::out_of_range when the word runs past the end.
uint32_t Get32(const Bytes& b, std::size_t o)
{
    return static_cast<uint32_t>(b.at(o)) | static_cast<uint32_t>(b.at(o + 1)) << 8 |
           static_cast<uint32_t>(b.at(o + 2)) << 16 | static_cast<uint32_t>(b.at(o + 3)) << 24;
}

void Put32(Bytes& b, std::size_t o, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b.at(o + k) = static_cast<uint8_t>(v >> (8 * k));
}

namespace {

// Shared by both containers, which differ here in magic, format word and where the section count
// sits. With two sections the directory ends at 128; if the first holds 8 bytes it ends at 136,
// and the second starts at 144.
Bytes Layout(const char* magic, uint32_t format_word, uint32_t count_offset, const std::vector<Section>& sections)
{
    const uint32_t n = static_cast<uint32_t>(sections.size());
    Bytes b(64 + 32 * n, 0);
    std::memcpy(b.data(), magic, 4);
    Put32(b, 4, format_word);
    Put32(b, count_offset, n);
    for (uint32_t i = 0; i < n; ++i) {
        const Section& s = sections[i];
        while (b.size() % 16 != 0)
            b.push_back(0);
        // Taken after the padding and before the append, so it is the aligned start of this
        // section's data.
        uint32_t off = static_cast<uint32_t>(b.size());
        b.insert(b.end(), s.data.begin(), s.data.end());
        // Copies exactly four characters without a terminator. The entry is addressed by index
        // after the insert, which may have moved the buffer.
        std::memcpy(&b[Entry(i, 0)], s.id.data(), 4);
        Put32(b, Entry(i, 4), off);
        Put32(b, Entry(i, 8), static_cast<uint32_t>(s.data.size()));
        Put32(b, Entry(i, 12), s.count);
        b[Entry(i, 16)] = s.type;
    }
    // A Kdna file's last 16 bytes are outside its CRC; keep them spare.
    b.resize(b.size() + 16, 0);
    // Written last so that the total includes the 16 spare bytes.
    Put32(b, 8, static_cast<uint32_t>(b.size()));
    return b;
}

}  // namespace

// Runs one CRC over the zero-padded name, then header bytes 16..63, then the rest up to the last
// 16 bytes. Starting at 16 leaves out the CRC word itself, at offset 12, so sealing doesn't alter
// its own input.
uint32_t KdnaCrcWord(const Bytes& b, const std::string& name)
{
    unsigned char padded[64] = {};
    // At most 63 characters are copied, so the 64-byte field ends in a zero.
    std::memcpy(padded, name.data(), std::min<std::size_t>(name.size(), 63));
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, padded, 64);
    crc = crc32(crc, b.data() + 16, 48);
    // The length comes from the header, not from the vector; it must be at least 80 and no more
    // than b.size().
    uint32_t total = Get32(b, 8);
    crc = crc32(crc, b.data() + 64, total - 16 - 64);
    return ~static_cast<uint32_t>(crc);
}

Bytes Kdna(uint32_t arch_id, const std::vector<Section>& sections, const std::string& name)
{
    Bytes b = Layout("KDNA", 0x00400003u, 40, sections);
    Put32(b, 16, arch_id);
    // Sealed last, because arch_id at offset 16 lies in the covered range.
    Put32(b, 12, KdnaCrcWord(b, name));
    return b;
}

// Unlike Kdna, this seals no CRC: the word at offset 12 stays zero.
Bytes Knam(uint32_t topology, uint32_t channels, uint32_t weight_count, const std::vector<Section>& sections)
{
    Bytes b = Layout("KNAM", 0x00400001u, 36, sections);
    Put32(b, 16, topology);
    Put32(b, 28, channels);
    Put32(b, 32, weight_count);
    return b;
}

std::vector<float> Ramp(std::size_t n, float scale)
{
    std::vector<float> v(n);
    // The steps straddle zero: i = 40 gives -0.0005 and i = 41 gives +0.0005 at scale 1. The
    // pattern repeats every 97 values.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = scale * (0.001f * static_cast<float>(i % 97) - 0.0405f);
    return v;
}

void WriteBoardFile(const std::string& instrument_path, const Bytes& bytes)
{
    BoardPath real(instrument_path.c_str());
    if (!real.ok())
        throw std::runtime_error("unmappable path");
    WriteFile(real.c_str(), bytes);
}

TempCwd::TempCwd()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fxmodels.XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl then holds the real folder name.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
}

TempCwd::~TempCwd()
{
    // The error_code overloads keep a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    // Goes back first, so the process isn't left standing in a deleted folder.
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(dir_, ec);
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::filesystem::path p(path);
    // A bare file name has no parent, and there is then no folder to make.
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers it.
    if (!f)
        throw std::runtime_error("write failed");
}

}  // namespace fixture
