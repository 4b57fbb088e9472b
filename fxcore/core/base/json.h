#pragma once
// Typed access to JSON files over cJSON: defaults, case-insensitive keys, atomic saving.
// Paths are the instrument's own; they are opened through BoardPath.
#include <cjson/cJSON.h>
#include <cstddef>

cJSON* Json_CreateObject(void);
cJSON* Json_CreateArray(void);
void Json_AddString(cJSON* obj, const char* key, const char* text);
void Json_AddInt(cJSON* obj, const char* key, int value);
void Json_AddBool(cJSON* obj, const char* key, int flag);
void Json_AddItem(cJSON* obj, const char* key, cJSON* item);
void Json_ArrayAppend(cJSON* array, cJSON* item);
void Json_SetBool(cJSON* obj, const char* key, int flag);
void Json_SetString(cJSON* obj, const char* key, const char* text);

cJSON* Json_LoadFile(const char* path);
cJSON* Json_Parse(const char* text);
void Json_Delete(cJSON* tree);
cJSON* Json_GetItem(const cJSON* obj, const char* key);
int Json_GetArraySize(const cJSON* array);
cJSON* Json_GetArrayItem(const cJSON* array, int index);
int Json_GetInt(const cJSON* obj, const char* key, int def);
float Json_GetFloat(const cJSON* obj, const char* key, float def);
void Json_GetString(const cJSON* obj, const char* key, char* buffer, std::size_t size);
int Json_GetBool(const cJSON* obj, const char* key);
int Json_ItemToInt(const cJSON* item, int def);
float Json_ItemToFloat(const cJSON* item, float def);
int Json_ItemToString(const cJSON* item, char* buffer, std::size_t size);

// 1 on success, 0 on failure (the old file is then untouched).
int Json_SaveFile(const cJSON* tree, const char* path);
