// fx_make_factory DIR: writes the board's factory files into DIR.
#include "factory_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

// Writes the files that FactoryFiles_Build returns below the given folder, creating subfolders as
// needed. It stops at the first file that fails and exits with 1; a wrong argument count exits
// with 2.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fx_make_factory DIR\n");
        return 2;
    }
    for (const auto& [rel, content] : FactoryFiles_Build()) {
        std::filesystem::path p = std::filesystem::path(argv[1]) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream f(p, std::ios::binary);
        f << content;
        if (!f) {
            std::fprintf(stderr, "fx_make_factory: cannot write %s\n", p.c_str());
            return 1;
        }
    }
    return 0;
}
