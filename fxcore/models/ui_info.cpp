// UI info files of the NAM and IR libraries, read once per forget.
#include "fxcore/models/ui_info.h"

#include "platform/board/board_path.h"

#include <cstdio>
#include <cstring>

namespace {

// Maps a library to one of two static entries and serves its JSON text, either read from disk into
// the entry's buffer or compiled in. A load marks the entry as loaded before it tries the file, so
// a failed attempt stays as empty text and later loads return the fallback without disk access
// until a forget clears the mark. The returned text lives in the shared entry: a forget empties it
// under a caller that still holds the pointer.
constexpr std::size_t kUiInfoBytes = 2048;  // 2047 bytes of text and its end

struct UiInfo {
    const char* tag;
    const char* word;
    const char* path;
    const char* fallback;
    char text[kUiInfoBytes];
    bool loaded;
};

UiInfo s_Info[2] = {
    {"[IrUiInfo]", "IR", "/usr/local/R382/ir_data/ir_ui_info.json",
     "{\"parameters\":[{\"id\":0,\"label\":\"Low\"},{\"id\":1,\"label\":\"High\"},{\"id\":2,\"label\":\"Balance\"},"
     "{\"id\":3,\"label\":\"Volume\"}]}",
     {}, false},
    {"[NamUiInfo]", "NAM", "/usr/local/R382/nam_data/nam_ui_info.json",
     "{\"parameters\":[{\"id\":0,\"label\":\"Input\"},{\"id\":1,\"label\":\"Volume\"},{\"id\":2,\"label\":\"Bass\"},"
     "{\"id\":3,\"label\":\"Middle\"},{\"id\":4,\"label\":\"Treble\"},{\"id\":6,\"label\":\"Alias Suppression\","
     "\"init\":0}]}",
     {}, false},
};

// Null for a library without an entry; Load, Default and Path then return null and Forget does
// nothing.
UiInfo* Of(ModelLib lib)
{
    return lib == kModelLibIr ? &s_Info[0] : lib == kModelLibNam ? &s_Info[1] : nullptr;
}

const char* Unreadable(UiInfo& u, const char* reason)
{
    std::printf("%s %s UI 情報を読めない(%s)ため内蔵既定値を使う: %s\n", u.tag, u.word, reason, u.path);
    u.text[0] = '\0';
    return u.fallback;
}

}  // namespace

const char* UiInfo_Load(ModelLib lib)
{
    UiInfo* u = Of(lib);
    if (!u)
        return nullptr;
    if (u->loaded)
        return u->text[0] ? u->text : u->fallback;
    u->loaded = true;
    u->text[0] = '\0';
    BoardPath real(u->path);
    FILE* f = real.ok() ? std::fopen(real.c_str(), "rb") : nullptr;
    if (!f) {
        std::printf("%s %s UI 情報が無いため内蔵既定値を使う: %s\n", u->tag, u->word, u->path);
        return u->fallback;
    }
    const std::size_t n = std::fread(u->text, 1, kUiInfoBytes - 1, f);
    const bool failed = std::ferror(f) != 0;
    char extra;
    // One byte more tells a file that exactly fills the buffer from a longer one: 2047 bytes load,
    // 2048 are refused instead of being cut in mid-JSON.
    const bool more = !failed && std::fread(&extra, 1, 1, f) == 1;
    std::fclose(f);
    if (failed || more)
        return Unreadable(*u, "バッファ超過/読み込み失敗");
    if (n == 0)
        return Unreadable(*u, "空");
    u->text[n] = '\0';
    return u->text;
}

void UiInfo_Forget(ModelLib lib)
{
    if (UiInfo* u = Of(lib)) {
        u->text[0] = '\0';
        u->loaded = false;
    }
}

const char* UiInfo_Default(ModelLib lib)
{
    const UiInfo* u = Of(lib);
    return u ? u->fallback : nullptr;
}

const char* UiInfo_Path(ModelLib lib)
{
    const UiInfo* u = Of(lib);
    return u ? u->path : nullptr;
}
