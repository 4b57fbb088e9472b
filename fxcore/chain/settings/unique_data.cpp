// The device identity.
#include "fxcore/chain/settings/unique_data.h"
#include "fxcore/core/base/notify.h"

#include "fxcore/core/base/system_state.h"
#include "fxcore/core/base/file_read.h"
#include "fxcore/core/base/json.h"
#include "fxcore/models/tool_settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reads the device identity from a JSON file into static variables and checks that the file and
// the board belong to this model. UniqueData_Load does the work through s_LoadFile, then announces
// the id and prints a summary whatever the result. The getters return the static values, which
// before a load, or after a missing or broken file, are those set here or by an earlier load.
constexpr const char* kPath = "/usr/local/R382/unique_data/unique_data.json";
constexpr const char* kModel = "MARVIT";
constexpr uint32_t kDefaultSysExId = 0x002E006E;
constexpr uint32_t kThisPcbModel = 0;

char s_Model[16] = "MARVIT";
// Must agree with kDefaultSysExId: its low byte 6E comes first, then 00, 2E, 00.
uint8_t s_SysExId[4] = {0x6E, 0x00, 0x2E, 0x00};
uint32_t s_SysExIdWord = kDefaultSysExId;
uint32_t s_MachineType = 0;
uint32_t s_IsPedal = 0;

// Keeps the byte form and the word form of the id in step; both are handed out, so change them
// only here.
void s_SetSysExId(uint32_t id)
{
    for (int i = 0; i < 4; ++i)
        s_SysExId[i] = static_cast<uint8_t>(id >> (8 * i));
    s_SysExIdWord = id;
}

// A number text in the base, or -1 when it is not one or does not fit 32 bits.
long long s_Number(const cJSON* item, int base)
{
    // Only JSON strings count; a bare JSON number is refused.
    if (!cJSON_IsString(item) || !item->valuestring || !item->valuestring[0])
        return -1;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(item->valuestring, &end, base);
    // The end test refuses trailing characters, so "12x" is no number. The long long result keeps
    // -1 apart from the largest id, FFFFFFFF.
    if (errno != 0 || end == item->valuestring || *end != '\0' || v > 0xFFFFFFFFull ||
        item->valuestring[0] == '-')
        return -1;
    return static_cast<long long>(v);
}

// Only a text with the value 1 sets the flag; a missing item, "2" and "true" all give 0.
uint32_t s_Flag(const cJSON* item)
{
    long long v = s_Number(item, 10);
    return v == 1 ? 1u : 0u;
}

// Reads the file whole; null when it is missing (*found false), empty or unreadable.
char* s_Read(bool* found)
{
    FileReadState state;
    std::size_t len = 0;
    char* text = FileRead_Whole(kPath, &state, &len);
    *found = state != kFileMissing;
    // An empty file counts as found but gives no text, so s_LoadFile reports it as broken and not
    // as missing.
    if (text && len == 0) {
        std::free(text);
        text = nullptr;
    }
    return text;
}

int32_t s_LoadFile(void)
{
    bool found = false;
    char* text = s_Read(&found);
    if (!found) {
        std::printf("[UniqueData][ERROR] UniqueData file not found: %s\n", kPath);
        return -1;
    }
    cJSON* root = text ? Json_Parse(text) : nullptr;
    std::free(text);
    if (!root) {
        std::printf("[UniqueData][ERROR] UniqueData file is empty or broken: %s\n", kPath);
        return -1;
    }

    const cJSON* model = Json_GetItem(root, "model");
    // Cut to 15 characters to fit. Without a model text the name becomes empty and the comparison
    // at the end fails.
    if (cJSON_IsString(model) && model->valuestring)
        std::snprintf(s_Model, sizeof s_Model, "%s", model->valuestring);
    else
        s_Model[0] = '\0';
    long long id = s_Number(Json_GetItem(root, "sysExID"), 16);
    s_SetSysExId(id < 0 ? kDefaultSysExId : static_cast<uint32_t>(id));
    s_MachineType = s_Flag(Json_GetItem(root, "machineType"));
    ToolSettings_SetMachineType(s_MachineType);
    s_IsPedal = s_Flag(Json_GetItem(root, "isPedal"));
    Json_Delete(root);

    // Comes last: a foreign file's id and flags have already been taken over, and the machine type
    // passed on, when -1 is returned.
    if (std::strcmp(s_Model, kModel) != 0) {
        std::printf("[UniqueData][ERROR] model mismatch: \"%s\" != \"%s\"\n", s_Model, kModel);
        return -1;
    }
    return 0;
}

}  // namespace

int32_t UniqueData_Load(void)
{
    int32_t state = s_LoadFile();
    // The low three bits of the board revision, 0 to 7.
    const uint32_t pcb = System_GetBoardRev() & 7u;
    // Tested only for a good file, so -1 is not replaced by -2.
    if (state == 0 && pcb != kThisPcbModel) {
        std::printf("[UniqueData][ERROR] PCB model ID mismatch: %d != %d\n", static_cast<int>(pcb),
                    static_cast<int>(kThisPcbModel));
        state = -2;
    }
    // Passes the address of the static word, which stays valid and follows later loads.
    Notify_DeviceId(&s_SysExIdWord);
    std::printf("[UniqueData] state=%d model=%s sysExID=%02X%02X%02X%02X machineType=%u pcbModelID=%d\n",
                state, s_Model, s_SysExId[3], s_SysExId[2], s_SysExId[1], s_SysExId[0], s_MachineType,
                static_cast<int>(pcb));
    return state;
}

uint32_t UniqueData_GetMachineType(void) { return s_MachineType; }
uint32_t UniqueData_GetIsPedal(void) { return s_IsPedal; }
const char* UniqueData_GetModelName(void) { return s_Model; }
const uint8_t* UniqueData_GetSysExId(void) { return s_SysExId; }
const uint32_t* UniqueData_SysExIdRef(void) { return &s_SysExIdWord; }
