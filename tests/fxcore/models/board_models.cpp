/*
 * Assembles in memory three JSON slot lists and the six model files they name, and returns them as
 * pairs of path and content. Small helpers turn text, a synthetic impulse and fixture chunks into
 * bytes, and the builder at the end combines them. The code here takes no time or random input,
 * because the result is compared byte for byte with stored copies. The type ids appear twice, as
 * numbers in the vectors and as hex text in the lists, and must be changed together.
 */
#include "board_models.h"

#include "fxcore/nam/engines/engine_builtin.h"
#include "support/fxcore/model_fixture.h"

#include <cmath>
#include <cstring>

// The top byte of an id is the category its list states: 0x1B is 27, 0x17 is 23 and 0x14 is 20.
// The two slots of a library lie 0x10 apart.
const std::vector<uint32_t> kBoardIrTypes = {0x1B000000, 0x1B000010};
const std::vector<uint32_t> kBoardNamTypes = {0x17000000, 0x17000010};
const std::vector<uint32_t> kBoardDazTypes = {0x14000000, 0x14000010};

namespace {

using fixture::Bytes;

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A cabinet-like impulse of 2048 values: a click with a decaying ring.
Bytes Impulse(float tone)
{
    // Raw floats without a header, four bytes each, so the file is 8192 bytes.
    Bytes b(2048 * 4);
    for (int i = 0; i < 2048; ++i) {
        // The tone is in radians per sample. The envelope falls by a factor e every 60 samples, so
        // at i = 60 it is about 0.147.
        float v = i == 0 ? 0.5f : 0.4f * std::exp(-i / 60.0f) * std::cos(tone * float(i));
        std::memcpy(&b[std::size_t(i) * 4], &v, 4);
    }
    return b;
}

Bytes NamModel(const std::string& name)
{
    std::vector<float> w = fixture::Ramp(1871, 0.01f);
    // The name is pasted into the JSON unescaped, so it must hold no quote or backslash.
    return fixture::Knam(1, 3, 1871,
                         {fixture::Info("{\"name\": \"" + name + "\"}"), fixture::Floats("CORE", w)});
}

Bytes DazModel(uint32_t arch, const std::string& file, const std::string& typeName, const std::string& shortName)
{
    const fixture::DazTables t = fixture::DazParm({});
    std::vector<float> core;
    // Arch 1 takes the amp weights; every other value falls through to the head weights.
    if (arch == 1)
        core.assign(kDazAmpWeights.begin(), kDazAmpWeights.end());
    else
        core.assign(kDazHeadDefaultWeights.begin(), kDazHeadDefaultWeights.end());
    const std::string uidf = "{\"type_name\": \"" + typeName + "\", \"short_type_name\": \"" + shortName +
                             "\", \"parameters\": [{\"id\": 0, \"label\": \"Gain\", \"knob\": \"gain\"},"
                             " {\"id\": 2, \"label\": \"Level\", \"knob\": \"\"}]}";
    return fixture::Kdna(arch,
                         {fixture::Parm(t.parm), fixture::Uidf(uidf), fixture::Tbla(t.tbla),
                          fixture::Info("{\"loudness_db\": 1.0}"), fixture::Floats("CORE", core)},
                         file);
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> BoardModels_Build(void)
{
    // A filename in a list must match the path of an entry here.
    return {
        {"ir_data/ir_list.json",
         Text("{\n  \"family\": \"IR\",\n  \"category\": 27,\n  \"slots\": [\n"
              "    {\"slot\": 0, \"type_num\": \"0x1B000000\", \"type_name\": \"Demo Cab 4x12\", \"filename\": "
              "\"demo_4x12.kir\", \"lu_effect_id\": \"\"},\n"
              "    {\"slot\": 1, \"type_num\": \"0x1B000010\", \"type_name\": \"Demo Cab 1x12\", \"filename\": "
              "\"demo_1x12.kir\", \"lu_effect_id\": \"\"}\n  ]\n}\n")},
        {"ir_data/demo_4x12.kir", Impulse(0.05f)},
        {"ir_data/demo_1x12.kir", Impulse(0.11f)},
        {"nam_data/nam_list.json",
         Text("{\n  \"family\": \"NAM\",\n  \"category\": 23,\n  \"slots\": [\n"
              "    {\"slot\": 0, \"type_num\": \"0x17000000\", \"filename\": \"demo_crunch.knam\", \"gear_type\": "
              "\"head\", \"lu_effect_id\": \"\"},\n"
              "    {\"slot\": 1, \"type_num\": \"0x17000010\", \"filename\": \"demo_drive.knam\", \"gear_type\": "
              "\"stomp\", \"lu_effect_id\": \"\"}\n  ]\n}\n")},
        {"nam_data/demo_crunch.knam", NamModel("Demo Crunch")},
        {"nam_data/demo_drive.knam", NamModel("Demo Drive")},
        {"daz/daz_list.json",
         Text("{\n  \"category\": 20,\n  \"list_version\": \"1.20\",\n  \"slots\": [\n"
              "    {\"type_num\": \"0x14000000\", \"filename\": \"demo_rig.kdna\", \"arch_id\": 1, \"kinds\": 4, "
              "\"model_uid\": \"\"},\n"
              "    {\"type_num\": \"0x14000010\", \"filename\": \"demo_head.kdna\", \"arch_id\": 2, \"kinds\": 2, "
              "\"model_uid\": \"\"}\n  ]\n}\n")},
        {"daz/demo_rig.kdna", DazModel(1, "demo_rig.kdna", "Demo Rig", "Rig")},
        {"daz/demo_head.kdna", DazModel(2, "demo_head.kdna", "Demo Head", "Head")},
    };
}
