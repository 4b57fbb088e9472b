// The DAZ slot list on the shared slot-list engine.
#include "fxcore/models/daz/daz_slot_list.h"

#include "fxcore/core/base/json.h"
#include "fxcore/models/slot_list.h"

#include <cstdio>
#include <cstring>

// Forwards check, commit and rollback of the DAZ list to the shared slot-list engine, and adds a
// version check on the list file. That check loads the list, turns its version text into one
// integer and compares it with 120.
int DazSlotList_Validate(SlotListResult* result)
{
    return SlotList_Validate(kModelLibDaz, result);
}

int DazSlotList_Commit(void)
{
    return SlotList_Commit(kModelLibDaz);
}

int DazSlotList_Rollback(void)
{
    return SlotList_Rollback(kModelLibDaz);
}

int DazSlotList_ParseVersion(const cJSON* list, char* buffer)
{
    char text[16] = "";
    const cJSON* item = list ? Json_GetItem(list, "list_version") : nullptr;
    const bool isText = cJSON_IsString(item) && item->valuestring;
    if (isText)
        std::snprintf(text, sizeof text, "%s", item->valuestring);
    // Copied before the format checks, so the caller can still print a malformed version.
    if (buffer)
        std::memcpy(buffer, text, sizeof text);
    if (!isText)
        return -1;
    // One or two digits (the first 1 to 9), ".", exactly two digits.
    const char* p = text;
    if (*p < '1' || *p > '9')
        return -1;
    int major = *p++ - '0';
    if (*p >= '0' && *p <= '9')
        major = major * 10 + (*p++ - '0');
    if (*p++ != '.')
        return -1;
    // Stops at the first failing test, so "1.2" fails at its terminator and nothing beyond is
    // read.
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9' || p[2] != '\0')
        return -1;
    return major * 100 + (p[0] - '0') * 10 + (p[1] - '0');
}

int DazSlotList_CheckVersion(void)
{
    const char* path = SlotList_ListPath(kModelLibDaz);
    cJSON* list = Json_LoadFile(path);
    if (!list) {
        std::printf("[DazSlotList] スロット表を開けない: %s\n", path);
        return 1;
    }
    char text[16];
    const int version = DazSlotList_ParseVersion(list, text);
    Json_Delete(list);
    // A missing or malformed version arrives as -1, so this one test rejects it too.
    if (version < 120) {
        std::printf("[DazSlotList] スロット表の list_version が無い/古い: \"%s\" (本体 %d.%02d)\n", text, 1, 20);
        return 1;
    }
    return 0;
}
