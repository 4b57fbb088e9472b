// Fuzzes the parser and the typed getters over whatever parses.
#include "fxcore/core/base/json.h"

#include <cstdint>
#include <string>

namespace {

// Feeds arbitrary bytes to the parser and, if a tree comes back, calls the getters and converters
// on the nodes down to depth 64, then sets two members and frees the tree. No result is compared:
// a run passes when nothing crashes.
void s_Walk(const cJSON* node, int depth)
{
    if (!node || depth > 64)
        return;
    char small[4];
    char big[64];
    for (const cJSON* c = node->child; c; c = c->next) {
        if (c->string) {
            Json_GetInt(node, c->string, -1);
            Json_GetFloat(node, c->string, -1.0f);
            Json_GetBool(node, c->string);
            Json_GetString(node, c->string, small, sizeof small);
            Json_GetString(node, c->string, big, sizeof big);
            Json_GetItem(node, c->string);
        }
        Json_ItemToInt(c, 0);
        Json_ItemToFloat(c, 0.0f);
        Json_ItemToString(c, small, sizeof small);
        s_Walk(c, depth + 1);
    }
    int n = Json_GetArraySize(node);
    Json_GetArrayItem(node, n);
    // With a size of 0 this asks for index -1; the line above asks one past the end.
    Json_GetArrayItem(node, n - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The copy adds the terminating NUL the raw input lacks.
    std::string text(reinterpret_cast<const char*>(data), size);
    cJSON* tree = Json_Parse(text.c_str());
    if (!tree)
        return 0;
    s_Walk(tree, 0);
    Json_SetBool(tree, "on", 1);
    Json_SetString(tree, "name", "x");
    Json_Delete(tree);
    return 0;
}
