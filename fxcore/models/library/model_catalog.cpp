// Registry entries from the committed slot lists, and the cloud id tables.
#include "fxcore/models/library/model_catalog.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/core/base/json.h"
#include "fxcore/models/daz/kdna.h"
#include "fxcore/models/knam.h"
#include "fxcore/models/slot_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a library's JSON slot list into registry entries and keeps a table pairing type ids with
// cloud id texts. ModelCatalog_Build walks the slots in list order, drops those without a usable
// file name or type id, fills one entry by library and hands it to DllSystem_AddEntry. IR entries
// come from the list alone, while NAM and DAZ entries also open the model file for names. The
// getters report the latest build; the static tables have no lock here, so callers must keep
// builds and readers apart.
constexpr uint32_t kIdTextSize = 64;  // "lu_effect_id" 63 characters, "model_uid" 32

struct CloudId {
    uint32_t typeId;
    char id[kIdTextSize];
};

// registered can exceed count: a slot without an id, or past tableMax, is still registered.
// tableMax must stay within the 100 table rows, and idChars must leave room for the terminator in
// kIdTextSize.
struct Catalog {
    const char* tag;
    const char* none;    // second line when the list cannot be read
    const char* idKey;
    uint32_t idChars;
    uint32_t tableMax;
    uint32_t registered;
    uint32_t count;
    CloudId table[100];
};

// Indexed by ModelLib, so the row order must follow that enum.
Catalog s_Cat[kModelLibCount] = {
    {"[IrCatalog]", "            IR は 1 つも登録されない。ir_data/ の配置を確認すること", "lu_effect_id", 63, 50, 0, 0,
     {}},
    {"[NamCatalog]", "             NAM は 1 つも登録されない。nam_data/ の配置を確認すること", "lu_effect_id", 63, 50, 0,
     0, {}},
    {"[DazCatalog]", "             DAZ は 1 つも登録されない。daz_data/ の配置を確認すること", "model_uid", 32, 100, 0, 0,
     {}},
};

// A missing or non-string item gives "", so callers need no null test. The text belongs to the
// JSON tree and must be used or copied before the tree is deleted.
const char* StringOf(const cJSON* obj, const char* key)
{
    const cJSON* item = Json_GetItem(obj, key);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

// "type_num" read as hexadecimal (15 characters at most); 0 when unreadable.
uint32_t ReadTypeId(const cJSON* slot)
{
    char text[16];
    std::snprintf(text, sizeof text, "%s", StringOf(slot, "type_num"));
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 16);
    // Values above 32 bits are refused rather than truncated: "100000000" gives 0. Fifteen hex
    // digits fit in 64 bits, so the conversion itself can't overflow.
    if (end == text || v > 0xFFFFFFFFull)
        return 0;
    return uint32_t(v);
}

// An unknown or missing gear name gives 0.
uint8_t GearOfName(const char* gear)
{
    if (std::strcmp(gear, "stomp") == 0)
        return 1;
    if (std::strcmp(gear, "head") == 0)
        return 2;
    if (std::strcmp(gear, "durovor") == 0)
        return 4;
    return 0;
}

// Maps onto the same numbers as GearOfName: arch 1 gives 4, 2 gives 2, 3 gives 1, others 0.
uint8_t GearOfArch(uint32_t arch)
{
    return arch == 1 ? 4 : arch == 2 ? 2 : arch == 3 ? 1 : 0;
}

// The names, load and codes of one slot's entry (texts copied into names).
struct SlotNames {
    char typeName[64];
    char shortName[64];
};

// Fills the name and source flag from the file's INFO JSON, but takes the gear from the list slot.
// A file that can't be opened still yields an entry, with the file name as its name and load 0.
void FillNam(const Catalog& c, const cJSON* slot, const char* fileName, DllCatalogEntry* e, SlotNames* n)
{
    char path[320];
    std::snprintf(path, sizeof path, "%s%s", SlotList_Folder(kModelLibNam), fileName);
    // Stays 0 when the open fails, which leads to the unknown-topology branch below.
    uint32_t topology = 0;
    KnamFile f{};
    const uint32_t rc = Knam_Open(path, &f);
    if (rc != kKnamOk) {
        std::printf("%s .knam を開けない: %s (%s)\n", c.tag, Knam_ErrorText(rc), path);
    } else {
        topology = f.topology;
        char* info = nullptr;
        if (Knam_GetText(&f, "INFO", &info) == kKnamOk && info) {
            if (cJSON* j = Json_Parse(info)) {
                std::snprintf(n->typeName, sizeof n->typeName, "%s", StringOf(j, "name"));
                // Only the key's presence counts; its value is not read.
                e->sourceFlag = Json_GetItem(j, "source_name") ? 1 : 0;
                Json_Delete(j);
            }
        }
        Knam_Close(&f);
    }
    if (!n->typeName[0]) {
        std::printf("%s INFO.name が取れないためファイル名を使う (%s)\n", c.tag, fileName);
        std::snprintf(n->typeName, sizeof n->typeName, "%s", fileName);
    }
    e->gearKind = GearOfName(StringOf(slot, "gear_type"));
    if (topology == kKnamTopologyA2Lite) {
        e->load = 234.0f;
    } else {
        e->load = 0.0f;
        std::printf("%s topology_id=%lu 未知のため load=0 (%s)\n", c.tag, (unsigned long)topology, fileName);
    }
}

// Takes the names from the file's UIDF JSON, but load and gear from the list slot, so an
// unreadable file still gets both.
void FillDaz(const Catalog& c, const cJSON* slot, const char* fileName, DllCatalogEntry* e, SlotNames* n)
{
    char path[320];
    std::snprintf(path, sizeof path, "%s%s", SlotList_Folder(kModelLibDaz), fileName);
    KdnaFile f{};
    if (Kdna_Open(path, &f) == kKdnaOk) {
        char* uidf = nullptr;
        if (Kdna_GetText(&f, "UIDF", &uidf) == kKdnaOk && uidf) {
            if (cJSON* j = Json_Parse(uidf)) {
                std::snprintf(n->typeName, sizeof n->typeName, "%s", StringOf(j, "type_name"));
                std::snprintf(n->shortName, sizeof n->shortName, "%s", StringOf(j, "short_type_name"));
                Json_Delete(j);
            }
        }
        Kdna_Close(&f);
    }
    if (!n->typeName[0]) {
        std::printf("%s UIDF.type_name が取れないためファイル名を使う (%s)\n", c.tag, fileName);
        std::snprintf(n->typeName, sizeof n->typeName, "%s", fileName);
    }
    // Points into n, so the caller's SlotNames must outlive the use of the entry.
    e->shortTypeName = n->shortName[0] ? n->shortName : nullptr;
    const uint32_t arch = uint32_t(Json_GetInt(slot, "arch_id", 0));
    const int kinds = Json_GetInt(slot, "kinds", 0);
    if (arch >= 1 && arch <= 3) {
        // The load grows with kinds: 10 gives 10 * 1.7 + 178 = 195.
        e->load = float(double(kinds) * 1.7 + 178.0);
        e->gearKind = GearOfArch(arch);
    } else {
        std::printf("%s arch_id=%lu が未知のため load=0 (%s)\n", c.tag, (unsigned long)arch, fileName);
        e->load = 0.0f;
        e->gearKind = 0;
    }
}

}  // namespace

// Returns the number of entries registered, or -1 for a bad library or an unreadable list. A list
// without a "slots" array gives 0, not -1.
int ModelCatalog_Build(ModelLib lib)
{
    if (lib >= kModelLibCount)
        return -1;
    Catalog& c = s_Cat[lib];
    // Reset before the list is read, so a failed build leaves an empty catalog instead of the
    // previous one.
    c.registered = 0;
    c.count = 0;
    const char* listPath = SlotList_ListPath(lib);
    cJSON* root = Json_LoadFile(listPath);
    if (!root) {
        std::printf("%s スロット表が無い: %s\n", c.tag, listPath);
        std::printf("%s\n", c.none);
        return -1;
    }
    const uint32_t category = uint32_t(Json_GetInt(root, "category", 0));
    const cJSON* slots = Json_GetItem(root, "slots");
    const int n = cJSON_IsArray(slots) ? Json_GetArraySize(slots) : 0;
    for (int i = 0; i < n; ++i) {
        const cJSON* slot = Json_GetArrayItem(slots, i);
        const char* fileName = StringOf(slot, "filename");
        // A slot with no file name is an empty one and is skipped without a log line.
        if (!*fileName)
            continue;
        // A list written in place has not been checked: its names may point anywhere.
        if (!SlotList_FileNameOk(lib, fileName)) {
            std::printf("%s filename が不正なため飛ばす (index=%ld, %s)\n", c.tag, long(i), fileName);
            continue;
        }
        const uint32_t typeId = ReadTypeId(slot);
        if (typeId == 0) {
            std::printf("%s type_num が不正なため飛ばす (index=%ld, %s)\n", c.tag, long(i), fileName);
            continue;
        }
        DllCatalogEntry e{};
        SlotNames names{};
        e.typeId = typeId;
        e.category = category;
        // Borrowed from root, as typeName below is borrowed from names, which lasts for one pass
        // of the loop.
        e.fileName = fileName;
        if (lib == kModelLibIr) {
            std::snprintf(names.typeName, sizeof names.typeName, "%s", StringOf(slot, "type_name"));
            if (!names.typeName[0]) {
                std::printf("%s type_name が無いためファイル名を使う (%s)\n", c.tag, fileName);
                std::snprintf(names.typeName, sizeof names.typeName, "%s", fileName);
            }
            e.load = 123.0f;
        } else if (lib == kModelLibNam) {
            FillNam(c, slot, fileName, &e, &names);
        } else {
            FillDaz(c, slot, fileName, &e, &names);
        }
        e.typeName = names.typeName;
        // A full registry ends the build, but entries already added stay and are counted in the
        // result.
        if (DllSystem_AddEntry(&e) < 0) {
            std::printf("%s リストが満杯のため打ち切る (index=%ld)\n", c.tag, long(i));
            break;
        }
        // A full id table doesn't stop registration; further slots just get no cloud id row.
        if (c.count < c.tableMax) {
            const char* id = StringOf(slot, c.idKey);
            if (*id) {
                CloudId& t = c.table[c.count++];
                t.typeId = typeId;
                // The size includes the terminator: DAZ keeps 32 characters in 33 bytes, the
                // others 63 in 64. Longer ids are cut.
                std::snprintf(t.id, c.idChars + 1, "%s", id);
            }
        }
        ++c.registered;
    }
    // Must follow the loop, because file names and ids are read out of this tree.
    Json_Delete(root);
    return int(c.registered);
}

// An out-of-range library reads as an empty catalog.
uint32_t ModelCatalog_RegisteredCount(ModelLib lib)
{
    return lib < kModelLibCount ? s_Cat[lib].registered : 0;
}

uint32_t ModelCatalog_Count(ModelLib lib)
{
    return lib < kModelLibCount ? s_Cat[lib].count : 0;
}

// The index counts rows of the id table, not slots, because slots without an id take no row.
// typeId may be null, and is left unset when the result is null.
const char* ModelCatalog_GetEntry(ModelLib lib, uint32_t index, uint32_t* typeId)
{
    if (lib >= kModelLibCount || index >= s_Cat[lib].count)
        return nullptr;
    const CloudId& t = s_Cat[lib].table[index];
    if (typeId)
        *typeId = t.typeId;
    // Points into the static table, so the next build of this library can overwrite the text.
    return t.id;
}
