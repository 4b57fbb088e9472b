#pragma once
// Patch records and hand-made patch files for the chain tests.
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A patch with every field filled from the seed; the comment has comment_len characters.
inline void Fixture_FillPatch(PatchData* p, uint32_t seed, std::size_t comment_len)
{
    std::memset(p, 0, sizeof *p);
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (uint32_t b = 0; b < kUnitBlockCount; ++b)
        for (uint32_t u = 0; u < kUnitCount; ++u)
            for (uint32_t w = 0; w < kUnitPrmWords; ++w)
                p->unit[b][u].word[w] = next() % 1000;
    for (uint32_t& w : p->totalSetting.word)
        w = next();
    auto* fn = reinterpret_cast<uint8_t*>(&p->functionSetting);
    for (std::size_t i = 0; i < sizeof p->functionSetting; ++i)
        fn[i] = static_cast<uint8_t>(next());
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 !%&'+,-.=_";
    auto name = [&](char* out) {
        for (uint32_t i = 0; i < kPatchNameLen; ++i)
            out[i] = kChars[next() % (sizeof kChars - 1)];
    };
    name(p->name);
    for (uint32_t s = 0; s < kSceneCount; ++s)
        name(p->sceneName[s]);
    p->usedUnit = kUnitCount;
    p->usedScene = kSceneCount;
    for (std::size_t i = 0; i < comment_len && i < kCommentMax; ++i)
        p->comment[i] = static_cast<char>('a' + next() % 26);
}

// What survives a trip through the file: block 4 and scene name 4 are not stored.
inline PatchData Fixture_AsStored(const PatchData& p)
{
    PatchData q = p;
    std::memset(q.unit[kStompBlock], 0, sizeof q.unit[kStompBlock]);
    std::memset(q.sceneName[4], 0, sizeof q.sceneName[4]);
    return q;
}

inline bool Fixture_SamePatch(const PatchData& a, const PatchData& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline std::vector<uint8_t> Fixture_Pack(const PatchData& p)
{
    std::vector<uint8_t> out(kPatchFileMax);
    int32_t n = Pack(out.data(), &p);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// Builds patch files chunk by chunk; the header's ckSize follows the bytes
// unless set on purpose.
class PatchFileBuilder {
public:
    PatchFileBuilder()
    {
        PatchFileFixedHdr h = {};
        std::memcpy(h.id, "PTCF", 4);
        h.version = 4;
        h.usedUnit = 14;
        h.usedScene = 4;
        h.word20 = 1;
        std::memcpy(h.name, "Built                       ", 28);
        bytes_.resize(sizeof h);
        std::memcpy(bytes_.data(), &h, sizeof h);
    }
    PatchFileBuilder& Word(std::size_t offset, uint32_t v)
    {
        std::memcpy(bytes_.data() + offset, &v, 4);
        return *this;
    }
    // A chunk whose payload is n bytes of the fill byte (the declared size may differ).
    PatchFileBuilder& Chunk(const char* id, uint32_t n, uint8_t fill = 0x11, int64_t declared = -1)
    {
        uint32_t ck = declared < 0 ? n : static_cast<uint32_t>(declared);
        std::size_t at = bytes_.size();
        bytes_.resize(at + 8 + n, fill);
        std::memcpy(bytes_.data() + at, id, 4);
        std::memcpy(bytes_.data() + at + 4, &ck, 4);
        return *this;
    }
    PatchFileBuilder& Raw(const std::string& s)
    {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    // Sets ckSize to the size minus 8 (or to a given value) and returns the bytes.
    std::vector<uint8_t> Bytes(int64_t ckSize = -1) const
    {
        std::vector<uint8_t> b = bytes_;
        uint32_t ck = ckSize < 0 ? static_cast<uint32_t>(b.size() - 8) : static_cast<uint32_t>(ckSize);
        std::memcpy(b.data() + 4, &ck, 4);
        return b;
    }
    // The usual five chunks of a patch with an empty comment.
    PatchFileBuilder& Standard()
    {
        return Chunk("TXJ1", 0).Chunk("TXE1", 0).Chunk("EDTB", 4032).Chunk("PRM2", 116).Chunk("PRM3", 4552);
    }

private:
    std::vector<uint8_t> bytes_;
};
