/*
 * Builds the board's factory files in memory as pairs of relative path and content, in a fixed
 * order: the identity JSON, the serialized default settings, the empty patch, then one patch per
 * row of the preset table. A preset patch starts as a copy of the empty one, takes its names,
 * levels, comment and scene switches, and goes through Pack into a string. The patch and the pack
 * buffer are static and reused, so calls must not overlap. A failure in Pack or the settings
 * serializer throws instead of yielding a short list.
 */
#include "factory_files.h"

#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/core/base/json.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Pads the name with spaces to kPatchNameLen and closes it with zeros. The text may be at most
// kPatchNameLen characters, or it would run into the closing zeros.
void SetName(char* out33, const char* text)
{
    std::memset(out33, 0, 33);
    std::memset(out33, ' ', kPatchNameLen);
    std::memcpy(out33, text, std::strlen(text));
}

struct Preset {
    const char* name;
    const char* scenes[4];
    uint32_t level;
    uint32_t tempo;
    const char* comment;
    uint32_t boost;  // level of the demo boost in unit 0, 0 for none
};

// The demo boost (platform/tools/efx SimpleBoost) in unit 0 of every block and scene
// record, its level the given value.
void SetBoost(PatchData* patch, uint32_t level)
{
    constexpr uint32_t kSimpleBoost = 0x01000010;
    UnitPrm r{};
    r.word[0] = 1;
    r.word[1] = kSimpleBoost;
    r.word[2] = level;
    for (uint32_t b = 0; b < kUnitBlockCount; ++b)
        patch->unit[b][0] = r;
    for (UnitPrm& v : patch->functionSetting.sceneUnit[0].variant)
        v = r;
    patch->functionSetting.stompVariant[0] = r;
}

// The row's position is its patch number: Lead Boost, at index 2, becomes PATCH002.
const Preset kPresets[] = {
    {"Clean Sparkle", {"Rhythm", "Chorus", "Lead", "Solo"}, 100, 120, "Bright clean tone.", 0},
    {"Crunch Stack", {"Verse", "Chorus", "Bridge", "Outro"}, 96, 132, "", 0},
    {"Lead Boost", {"Low", "Mid", "High", "Max"}, 110, 140,
     "A singing lead for long notes. Scene A is the base sound, B adds more gain, C opens the top "
     "end and D is for the loudest passages of the set; each scene keeps the same chain, only the "
     "levels and the on/off states change between them.", 75},
    {"Ambient Wash", {"Dry", "Wet", "Wide", "Swell"}, 90, 72, "Slow pads & swells.", 0},
};

std::string PackToString(const PatchData& rec)
{
    static uint8_t buf[kPatchFileMax];
    int32_t n = Pack(buf, &rec);
    if (n <= 0)
        throw std::runtime_error("Pack failed");
    // The explicit length keeps zero bytes in the packed data, and the copy leaves buf free for
    // the next call.
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> FactoryFiles_Build(void)
{
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("unique_data.json",
                       "{\n\t\"model\":\t\"MARVIT\",\n\t\"sysExID\":\t\"002E006E\",\n"
                       "\t\"machineType\":\t\"0\",\n\t\"isPedal\":\t\"0\"\n}\n");

    GlobalSetting rec;
    Global_GetDefaultRecord(&rec);
    char* text = Global_Serialize(&rec);
    if (!text)
        throw std::runtime_error("Global_Serialize failed");
    files.emplace_back("global_pram.json", std::string(text));
    cJSON_free(text);

    static PatchData patch;
    EmptyPatch_Fill(&patch);
    files.emplace_back("patch/EMPTY.kptc", PackToString(patch));

    int n = 0;
    for (const Preset& p : kPresets) {
        // The refill drops the row before: without it Ambient Wash would keep the boost that Lead
        // Boost put into unit 0.
        EmptyPatch_Fill(&patch);
        SetName(patch.name, p.name);
        for (int s = 0; s < 4; ++s)
            SetName(patch.sceneName[s], p.scenes[s]);
        patch.totalSetting.word[kTsPatchLevel] = p.level;
        patch.totalSetting.word[kTsTempo] = p.tempo;
        std::snprintf(patch.comment, sizeof patch.comment, "%s", p.comment);
        // Scenes B..D switch units 1..3 off one by one.
        for (uint32_t s = 1; s < kSceneCount; ++s)
            patch.unit[s][s].word[0] = 0;
        if (p.boost)
            SetBoost(&patch, p.boost);
        char name[32];
        std::snprintf(name, sizeof name, "patch/PATCH%03d.kptc", n++);
        files.emplace_back(name, PackToString(patch));
    }
    return files;
}
