// Host build: the instrument's paths live under BOARD_ROOT, its programs in BOARD_TOOLS.
#include "platform/board/board_path.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {
std::mutex s_Lock;
std::string s_Root;
std::string s_Tools;
bool s_Loaded = false;

// Reads both variables on first use and again after BoardPath_Reset; otherwise it returns at the
// flag. An unset variable becomes an empty string.
void s_Load()
{
    std::lock_guard<std::mutex> g(s_Lock);
    if (s_Loaded)
        return;
    const char* root = std::getenv("BOARD_ROOT");
    const char* tools = std::getenv("BOARD_TOOLS");
    s_Root = root ? root : "";
    // Joining adds no slash of its own, so trailing ones go: "/tmp/board//" becomes "/tmp/board",
    // and "/etc/x" then maps to "/tmp/board/etc/x". A lone "/" stays, for s_RootUsable to reject.
    while (s_Root.size() > 1 && s_Root.back() == '/')
        s_Root.pop_back();
    s_Tools = tools ? tools : "";
    s_Loaded = true;
}

bool s_RootUsable()
{
    return !s_Root.empty() && s_Root != "/";
}
}  // namespace

int BoardPath_Init(void)
{
    s_Load();
    if (!s_RootUsable()) {
        std::fprintf(stderr,
                     "fxcore: this is a host build; set BOARD_ROOT to a simulated board folder "
                     "(not \"/\"), for example with scripts/run\n");
        return -1;
    }
    if (s_Tools.empty()) {
        std::fprintf(stderr, "fxcore: set BOARD_TOOLS to the folder of the board's programs\n");
        return -1;
    }
    return 0;
}

int BoardPath_Map(const char* path, char* out, std::size_t size)
{
    if (!path || !out || size == 0)
        return -1;
    s_Load();
    int n;
    if (path[0] == '/') {
        // Never hand out a real system path from a host build.
        const char* root = s_RootUsable() ? s_Root.c_str() : "/nonexistent-board";
        n = std::snprintf(out, size, "%s%s", root, path);
    } else {
        n = std::snprintf(out, size, "%s", path);
    }
    // snprintf returns the length it needed without the terminator, so n equal to size already
    // means a cut: a size of 8 holds 7 characters.
    return (n < 0 || static_cast<std::size_t>(n) >= size) ? -1 : 0;
}

int BoardPath_Tool(const char* name, char* out, std::size_t size)
{
    // A name with a slash is refused, so the lookup stays directly inside the tools folder.
    if (!name || !out || size == 0 || std::strchr(name, '/'))
        return -1;
    s_Load();
    if (s_Tools.empty())
        return -1;
    int n = std::snprintf(out, size, "%s/%s", s_Tools.c_str(), name);
    return (n < 0 || static_cast<std::size_t>(n) >= size) ? -1 : 0;
}

// The pointer refers to s_Root's own text; do not keep it across a BoardPath_Reset, since the next
// load assigns the string anew.
const char* BoardPath_Root(void)
{
    s_Load();
    return s_Root.c_str();
}

void BoardPath_Reset(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_Loaded = false;
}
