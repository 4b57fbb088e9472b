/*
 * Builds test data as plain values: the byte helpers return whole model files as strings, the slot
 * helpers return single JSON entries, and List wraps an array of entries into the document of one
 * library. Only IrSlots writes to the board; with the other helpers the caller has to write the
 * result itself. The directory constants end in a slash, so a file name is appended directly.
 */
#pragma once
// Slot lists and model files of the three user libraries, delivered into a
// temporary board for the slot-list, catalog and reload tests.
#include "support/fxcore/model_fixture.h"
#include "support/board_fixture.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>

namespace libfx {

using nlohmann::json;

inline const std::string kIrDir = "/usr/local/R382/ir_data/";
inline const std::string kNamDir = "/usr/local/R382/nam_data/";
inline const std::string kDazDir = "/usr/local/R382/daz_data/";
inline const std::string kIrList = kIrDir + "ir_list.json";
inline const std::string kNamList = kNamDir + "nam_list.json";
inline const std::string kDazList = kDazDir + "daz_list.json";

// Pads to eight uppercase digits, so 0x2A becomes "0x0000002A"; with the terminator that takes 11
// of the 16 bytes.
inline std::string Hex(uint32_t id)
{
    char t[16];
    std::snprintf(t, sizeof t, "0x%08X", id);
    return t;
}

inline std::string Str(const fixture::Bytes& b)
{
    // The iterator range keeps zero bytes, where a C string would end at the first one.
    return std::string(b.begin(), b.end());
}

inline std::string IrBytes(std::size_t size = 8192)
{
    return std::string(size, '\0');
}

inline std::string NamBytes(uint32_t topology = 1, uint32_t channels = 3, uint32_t weights = 1871,
                            const std::string& info = R"({"name":"Clean Amp"})")
{
    // The CORE floats come from Ramp(4) whatever weight count is passed.
    return Str(fixture::Knam(topology, channels, weights,
                             {fixture::Floats("CORE", fixture::Ramp(4)), fixture::Info(info)}));
}

inline std::string DazBytes(uint32_t arch, const std::string& uidf = R"({"type_name":"Daz Lead","short_type_name":"DzL"})",
                            const std::string& name = "model.kdna")
{
    return Str(fixture::Kdna(arch, {fixture::Floats("CORE", fixture::Ramp(4)), fixture::Uidf(uidf)}, name));
}

inline json IrSlot(int slot, uint32_t id, const std::string& file, const std::string& name = "",
                   const std::string& lu = "")
{
    json s = {{"slot", slot}, {"type_num", Hex(id)}, {"type_name", name}, {"filename", file}};
    // An empty lu leaves the key out altogether instead of storing an empty string.
    if (!lu.empty())
        s["lu_effect_id"] = lu;
    return s;
}

inline json NamSlot(int slot, uint32_t id, const std::string& file, const std::string& gear = "stomp",
                    const std::string& lu = "")
{
    json s = {{"slot", slot}, {"type_num", Hex(id)}, {"filename", file}, {"gear_type", gear}};
    if (!lu.empty())
        s["lu_effect_id"] = lu;
    return s;
}

// Unlike the IR and NAM entries, this one carries no slot number.
inline json DazSlot(uint32_t id, const std::string& file, int arch, int kinds = 4, const std::string& uid = "")
{
    json s = {{"type_num", Hex(id)}, {"filename", file}, {"arch_id", arch}, {"kinds", kinds}};
    if (!uid.empty())
        s["model_uid"] = uid;
    return s;
}

inline json List(int category, const json& slots, const char* version = nullptr)
{
    // Categories other than 27 and 23 get the family "DAZ".
    json l = {{"family", category == 27 ? "IR" : category == 23 ? "NAM" : "DAZ"}, {"category", category},
              {"slots", slots}};
    // Tests the pointer, not the text: null omits the key, while "" still writes it.
    if (version)
        l["list_version"] = version;
    return l;
}

// n IR slots with files "ir<i>.kir" written beside them.
inline json IrSlots(const TestBoard& b, int n, uint32_t base = 0x1B000000)
{
    // Starts as an explicit array so that n = 0 yields [] and not null.
    json slots = json::array();
    for (int i = 0; i < n; ++i) {
        const std::string f = "ir" + std::to_string(i) + ".kir";
        b.write(kIrDir + f, IrBytes());
        // Ids step by 0x10: with the default base, i = 2 gives 0x1B000020, "ir2.kir" and "Cab 2".
        slots.push_back(IrSlot(i, base + uint32_t(i) * 0x10, f, "Cab " + std::to_string(i)));
    }
    return slots;
}

}  // namespace libfx
