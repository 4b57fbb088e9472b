#pragma once
// Signed firmware containers for tests, made by fx_make_kfwc with the build's
// test key pair (FX_OTA_TEST_KEY; FX_OTA_WRONG_KEY for a foreign signer).
// The compile definitions come from fx_kfwc_test_defs (tests/support/CMakeLists.txt).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kfwc {

inline bool HaveKey()
{
    return std::string(FX_OTA_TEST_KEY).size() > 0;
}

inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void Spew(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A scratch folder for one fixture set, removed at the end.
class Dir {
public:
    Dir()
    {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kfwc.XXXXXX";
        if (!mkdtemp(path_.data()))
            throw std::runtime_error("mkdtemp failed");
    }
    ~Dir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const std::string& name, const std::string& bytes) const
    {
        Spew(path_ + "/" + name, bytes);
        return path_ + "/" + name;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// fx_make_kfwc with the test key unless args name one; the container's bytes.
inline std::string Make(const Dir& dir, const std::string& args, const std::string& key = FX_OTA_TEST_KEY)
{
    const std::string out = dir.path() + "/out.kfwc";
    const std::string cmd = std::string("'") + FX_MAKE_KFWC + "' --key '" + key + "' --out '" + out + "' " + args;
    int st = std::system(cmd.c_str());
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
        throw std::runtime_error("fx_make_kfwc failed: " + cmd);
    return Slurp(out);
}

}  // namespace kfwc
