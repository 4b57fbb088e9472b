#pragma once
// Writes Kdna and Knam container images for tests: a valid layout that a test
// may then bend byte by byte.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

struct Section {
    std::string id;      // four characters
    uint8_t type;        // 1 floats, 0 text
    Bytes data;
    uint32_t count;      // elements (floats); 0 for text
};

Section Floats(const std::string& id, const std::vector<float>& values);
Section Text(const std::string& id, const std::string& text);  // NUL added

// The sections of a DAZ model beside its core.
Section Parm(const std::string& json);
Section Uidf(const std::string& json);
Section Info(const std::string& json);
Section Tbla(const std::vector<float>& values);
Section Tblb(const std::vector<float>& values);

// One "pre" or "post" section of a DAZ parameter network.
struct DazSectionLayout {
    std::vector<int> src{0};
    std::vector<int> kinds{0};
    std::vector<std::pair<int, int>> dims;  // {in, out}; empty: one dense layer src -> 3K + 1
    int tblLenAdjust = 0;                   // added to the declared tbl_len
    bool present = true;
};
struct DazGroupLayout {
    DazSectionLayout pre, post;
};
struct DazParmLayout {
    std::vector<std::string> ctrls{"gain"};
    std::vector<DazGroupLayout> groups{DazGroupLayout{}};
    std::string smoothing;  // the "smoothing" object's text, or empty
    float weightScale = 0.8f;
    uint32_t seed = 1;
};
// "PARM" text and a "TBLA" holding every section's weights in order
// (deterministic values in ±weightScale). Ranges: p0 100..8000 Hz,
// p1 -12..12 dB, t -6..6 dB, p2 0.5..4.
struct DazTables {
    std::string parm;
    std::vector<float> tbla;
};
DazTables DazParm(const DazParmLayout& layout);

// Header, directory, then each section at the next 16-byte boundary.
// The Kdna CRC word is sealed for the given receiving file name.
Bytes Kdna(uint32_t arch_id, const std::vector<Section>& sections, const std::string& name = "model.kdna");
Bytes Knam(uint32_t topology, uint32_t channels, uint32_t weight_count, const std::vector<Section>& sections);

uint32_t Get32(const Bytes& b, std::size_t offset);
void Put32(Bytes& b, std::size_t offset, uint32_t value);
// Offset of directory entry i's field (0 id, 4 offset, 8 size, 12 count, 16 type).
inline std::size_t Entry(uint32_t i, uint32_t field) { return 64 + 32 * i + field; }

// The receipt CRC word of a Kdna image for a file name (zlib's crc32, inverted).
uint32_t KdnaCrcWord(const Bytes& b, const std::string& name);

// Deterministic small values, all non-zero.
std::vector<float> Ramp(std::size_t n, float scale = 1.0f);

// Writes the image at a path as it stands (relative paths stay in the
// working folder on every build), making its folders.
void WriteFile(const std::string& path, const Bytes& bytes);
// Writes the image under the current BOARD_ROOT at an instrument path.
void WriteBoardFile(const std::string& instrument_path, const Bytes& bytes);

// A fresh temporary folder as the working folder for one test; relative model
// paths then resolve inside it on the host and on the instrument's build alike.
class TempCwd {
public:
    TempCwd();
    ~TempCwd();
    TempCwd(const TempCwd&) = delete;
    TempCwd& operator=(const TempCwd&) = delete;
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::string previous_;
};

}  // namespace fixture
