// fx_kdl3_pack IN.so OUT.kdl3 TYPEID [VERSION]: packs a module for the effect data folder.
#include "platform/tools/efx/kdl3_pack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads a shared object, wraps it with the given type and version, and writes the module under the
// output path. The CRC depends on the output's base name, so that name is settled before the
// build.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: fx_kdl3_pack IN.so OUT.kdl3 TYPEID [VERSION]\n");
        return 2;
    }
    std::vector<uint8_t> so;
    if (!Kdl3Pack_ReadFile(argv[1], &so) || so.empty() || so.size() > 0x3FFFF) {
        std::fprintf(stderr, "fx_kdl3_pack: cannot use %s\n", argv[1]);
        return 1;
    }
    Kdl3PackOptions o;
    o.typeId = uint32_t(std::strtoul(argv[3], nullptr, 0));
    // A version that isn't exactly four characters is ignored and 1.00 stays.
    if (argc > 4 && std::strlen(argv[4]) == 4)
        std::memcpy(o.version, argv[4], 4);
    std::string out = argv[2];
    std::size_t slash = out.rfind('/');
    // "build/x.kdl3" gives "x.kdl3".
    std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
    if (!Kdl3Pack_WriteFile(out, Kdl3Pack_Build(so, base, o))) {
        std::fprintf(stderr, "fx_kdl3_pack: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
