// fx_make_board_models DIR: writes the board's model libraries into DIR.
#include "board_models.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fx_make_board_models DIR\n");
        return 2;
    }
    for (const auto& [rel, content] : BoardModels_Build()) {
        std::filesystem::path p = std::filesystem::path(argv[1]) / rel;
        // An ofstream does not create missing folders, so those in the entry's relative path are
        // made first.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
        // One test covers both steps, since a stream that failed to open stays failed through
        // write. Files written earlier in the loop remain.
        if (!f) {
            std::fprintf(stderr, "fx_make_board_models: cannot write %s\n", p.c_str());
            return 1;
        }
    }
    return 0;
}
