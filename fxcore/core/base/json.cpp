// Typed access to JSON files over cJSON.
#include "fxcore/core/base/json.h"

#include "fxcore/core/base/file_read.h"

#include "fxcore/core/base/atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The limit leaves out the NUL, so the buffer in Json_SaveFile is one larger.
constexpr std::size_t kMaxName = 511;  // longest temporary name

const char* s_String(const cJSON* item)
{
    return (cJSON_IsString(item) && item->valuestring) ? item->valuestring : nullptr;
}

// Replaces the member matched without regard to case, or adds it.
void s_Replace(cJSON* obj, const char* key, cJSON* item)
{
    // The cJSON create calls return null when memory runs out; the existing member then stays as
    // it was.
    if (!item)
        return;
    cJSON_bool ok = cJSON_GetObjectItem(obj, key) ? cJSON_ReplaceItemInObject(obj, key, item)
                                                  : cJSON_AddItemToObject(obj, key, item);
    // The tree takes ownership only on success, so a refused item has to be freed here.
    if (!ok)
        cJSON_Delete(item);
}

}  // namespace

// --- builders ----------------------------------------------------------------

cJSON* Json_CreateObject(void)
{
    return cJSON_CreateObject();
}

cJSON* Json_CreateArray(void)
{
    return cJSON_CreateArray();
}

// The Add functions do not look for an existing member: adding a key twice leaves two, and the
// readers find the first. Json_SetString and Json_SetBool replace it instead.
void Json_AddString(cJSON* obj, const char* key, const char* text)
{
    if (obj && key && text)
        cJSON_AddStringToObject(obj, key, text);
}

void Json_AddInt(cJSON* obj, const char* key, int value)
{
    if (obj && key)
        cJSON_AddNumberToObject(obj, key, static_cast<double>(value));
}

void Json_AddBool(cJSON* obj, const char* key, int flag)
{
    if (obj && key)
        cJSON_AddBoolToObject(obj, key, flag ? 1 : 0);
}

void Json_AddItem(cJSON* obj, const char* key, cJSON* item)
{
    // Once added, the item belongs to the tree and is freed with it, so the caller must not delete
    // it separately.
    if (obj && key && item)
        cJSON_AddItemToObject(obj, key, item);
}

void Json_ArrayAppend(cJSON* array, cJSON* item)
{
    if (array && item)
        cJSON_AddItemToArray(array, item);
}

void Json_SetBool(cJSON* obj, const char* key, int flag)
{
    if (obj && key)
        s_Replace(obj, key, cJSON_CreateBool(flag ? 1 : 0));
}

void Json_SetString(cJSON* obj, const char* key, const char* text)
{
    if (obj && key && text)
        s_Replace(obj, key, cJSON_CreateString(text));
}

// --- readers -----------------------------------------------------------------

cJSON* Json_LoadFile(const char* path)
{
    FileReadState state;
    char* buf = FileRead_Whole(path, &state, nullptr);
    if (!buf)
        return nullptr;
    // Parsing relies on the NUL that FileRead_Whole puts behind the bytes. The tree keeps its own
    // copies of the strings, so the buffer can go at once; the caller releases the tree with
    // Json_Delete.
    cJSON* tree = cJSON_Parse(buf);
    std::free(buf);
    return tree;
}

cJSON* Json_Parse(const char* text)
{
    return text ? cJSON_Parse(text) : nullptr;
}

void Json_Delete(cJSON* tree)
{
    cJSON_Delete(tree);
}

// Unlike the typed getters, this lookup respects case: "Name" does not find "name".
cJSON* Json_GetItem(const cJSON* obj, const char* key)
{
    if (!obj || !key)
        return nullptr;
    return cJSON_GetObjectItemCaseSensitive(obj, key);
}

int Json_GetArraySize(const cJSON* array)
{
    return array ? cJSON_GetArraySize(array) : 0;
}

cJSON* Json_GetArrayItem(const cJSON* array, int index)
{
    if (!array || index < 0)
        return nullptr;
    return cJSON_GetArrayItem(array, index);
}

// Text is read as decimal up to the first character that does not fit: "12abc" gives 12, and "abc"
// gives 0 rather than def. The default is for a missing item or another type, such as an object or
// a boolean.
int Json_ItemToInt(const cJSON* item, int def)
{
    if (cJSON_IsNumber(item))
        return item->valueint;
    if (const char* s = s_String(item)) {
        long v = std::strtol(s, nullptr, 10);
        // Where long is wider than int, a plain cast would lose the high bits; "3000000000"
        // becomes 2147483647 instead.
        if (v > INT_MAX)
            return INT_MAX;
        if (v < INT_MIN)
            return INT_MIN;
        return static_cast<int>(v);
    }
    return def;
}

float Json_ItemToFloat(const cJSON* item, float def)
{
    if (cJSON_IsNumber(item))
        return static_cast<float>(item->valuedouble);
    if (const char* s = s_String(item))
        return static_cast<float>(std::strtod(s, nullptr));
    return def;
}

// Only JSON strings are copied; a number or a missing item empties the buffer and returns 0.
// Longer text is cut to size - 1 bytes, so a size of 8 keeps 7, and the cut may fall inside a
// multi-byte character.
int Json_ItemToString(const cJSON* item, char* buffer, std::size_t size)
{
    if (!buffer || size < 1)
        return 0;
    const char* s = s_String(item);
    if (!s) {
        buffer[0] = '\0';
        return 0;
    }
    std::size_t n = strnlen(s, size - 1);
    std::memcpy(buffer, s, n);
    buffer[n] = '\0';
    buffer[size - 1] = '\0';
    return 1;
}

int Json_GetInt(const cJSON* obj, const char* key, int def)
{
    return Json_ItemToInt(obj && key ? cJSON_GetObjectItem(obj, key) : nullptr, def);
}

float Json_GetFloat(const cJSON* obj, const char* key, float def)
{
    return Json_ItemToFloat(obj && key ? cJSON_GetObjectItem(obj, key) : nullptr, def);
}

void Json_GetString(const cJSON* obj, const char* key, char* buffer, std::size_t size)
{
    Json_ItemToString(obj && key ? cJSON_GetObjectItem(obj, key) : nullptr, buffer, size);
}

// Accepts JSON true or the text "true" in any case; a number such as 1, or a missing key, reads as
// 0.
int Json_GetBool(const cJSON* obj, const char* key)
{
    const cJSON* item = obj && key ? cJSON_GetObjectItem(obj, key) : nullptr;
    if (cJSON_IsTrue(item))
        return 1;
    const char* s = s_String(item);
    return (s && strcasecmp(s, "TRUE") == 0) ? 1 : 0;
}

// --- writer ------------------------------------------------------------------

int Json_SaveFile(const cJSON* tree, const char* path)
{
    if (!tree || !path)
        return 0;
    std::size_t plen = std::strlen(path);
    // The suffix ".tmp" adds 4 characters: a path of 507 gives 511 and passes, while 508 is
    // refused.
    if (plen + 4 > kMaxName) {
        std::printf("[Json] Save Failed: path too long (%s)\n", path);
        return 0;
    }
    char* text = cJSON_Print(tree);
    if (!text) {
        std::printf("[Json] Save Failed: cJSON_Print (%s)\n", path);
        return 0;
    }
    char tmp[kMaxName + 1];
    // This name is only for the messages below; AtomicFile_Replace is given the target path alone.
    std::snprintf(tmp, sizeof tmp, "%s.tmp", path);

    int err = 0;
    AtomicFileStage stage = AtomicFile_Replace(path, text, std::strlen(text), &err);
    cJSON_free(text);
    switch (stage) {
    case kAtomicOk:
        return 1;
    case kAtomicTooLong:
        std::printf("[Json] Save Failed: path too long (%s)\n", path);
        return 0;
    case kAtomicRename:
        std::printf("[Json] Save Failed: rename -> %s (%s)\n", path, std::strerror(err));
        return 0;
    // The open, write and close failures break out to the closing message that the target was not
    // changed; the other outcomes return from their own case.
    case kAtomicOpen:
        std::printf("[Json] Save Failed: open %s (%s)\n", tmp, std::strerror(err));
        break;
    case kAtomicWrite:
        std::printf("[Json] Save Failed: write %s (%s)\n", tmp, std::strerror(err));
        break;
    case kAtomicClose:
        std::printf("[Json] Save Failed: close %s (%s)\n", tmp, std::strerror(err));
        break;
    }
    std::printf("[Json] Save aborted. %s は変更していません\n", path);
    return 0;
}
