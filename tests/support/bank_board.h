#pragma once
// Helpers for tests of the boot banks, the flash partitions and the self-check
// on a simulated board (see platform/tools/board/make_board for its layout).
#include "support/board_fixture.h"
#include "support/stdout_of.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace bank {

inline std::string Tools()
{
    return std::string(FX_SOURCE_DIR) + "/platform/sim/board_tools";
}

// Runs a shell line with the board's environment; returns its exit status.
inline int Sh(const std::string& cmd)
{
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// What fn printed on standard output (its child processes included).
inline std::string Capture(const std::function<void()>& fn)
{
    return StdoutOf(fn);
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

inline uint32_t Crc(const std::string& bytes, uint32_t start = 0)
{
    return static_cast<uint32_t>(
        crc32(start, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The running checksum's step: a CRC fed as four bytes, most significant first.
inline uint32_t Feed(uint32_t sum, uint32_t crc)
{
    std::string b;
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<char>((crc >> shift) & 0xFF));
    return Crc(b, sum);
}

// The volume file's tree unpacked into the board's folder dir (an instrument path).
inline void Unpack(const TestBoard& b, const std::string& device, const std::string& dir)
{
    if (Sh("mkdir -p '" + b.path(dir) + "' && tail -c +12 '" + b.path("/dev/" + device) + "' | tar -x -C '" +
           b.path(dir) + "'") != 0)
        throw std::runtime_error("unpack failed");
}

// Packs the board folder dir into the volume device with the board's mkfs.ubifs.
inline void Pack(const TestBoard& b, const std::string& dir, const std::string& device)
{
    if (Sh("'" + Tools() + "/mkfs.ubifs' -y -r '" + b.path(dir) + "' '" + b.path("/dev/" + device) + "'") != 0)
        throw std::runtime_error("pack failed");
}

// Changes a volume's tree: unpack, edit (files under the instrument path given), pack.
inline void EditVolume(const TestBoard& b, const std::string& device,
                       const std::function<void(const std::string& dir)>& edit)
{
    const std::string dir = "/tmp/edit_" + device;
    Unpack(b, device, dir);
    edit(dir);
    Pack(b, dir, device);
    Sh("rm -rf '" + b.path(dir) + "'");
}

inline void Corrupt(const TestBoard& b, const std::string& device)
{
    b.write("/dev/" + device, "not a volume\n");
}

// Lines of var/log/tools.log that start with one of the prefixes.
inline std::vector<std::string> ToolCalls(const TestBoard& b, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> out;
    for (const std::string& l : Lines(b.read("/var/log/tools.log")))
        for (const std::string& p : prefixes)
            if (l.compare(0, p.size(), p) == 0) {
                out.push_back(l);
                break;
            }
    return out;
}

inline void ClearToolCalls(const TestBoard& b)
{
    b.write("/var/log/tools.log", "");
}

inline void SetEnv(const std::string& name, const std::string& value)
{
    std::string cmd = "'" + Tools() + "/fw_setenv' " + name + (value.empty() ? "" : " '" + value + "'") +
                      " 2>/dev/null";
    if (Sh(cmd) != 0)
        throw std::runtime_error("fw_setenv failed");
}

// The variable's value, or "<unset>".
inline std::string GetEnv(const std::string& name)
{
    std::string cmd = "'" + Tools() + "/fw_printenv' -n " + name + " 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::string v;
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p))
        v += buf;
    int st = p ? pclose(p) : -1;
    if (st != 0)
        return "<unset>";
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
        v.pop_back();
    return v;
}

// make_board once per process and options; boards are copies of it.
inline const std::string& Template(const std::string& options)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(options);
    if (it != made.end())
        return it->second;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/fxbank-template.XXXXXX";
    if (!mkdtemp(dir.data()))
        throw std::runtime_error("mkdtemp failed");
    if (Sh("'" + std::string(FX_SOURCE_DIR) + "/platform/tools/board/make_board' '" + dir + "' " + options + " >/dev/null") != 0)
        throw std::runtime_error("make_board failed");
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        std::atexit([] {
            for (auto& m : made)
                Sh("rm -rf '" + m.second + "'");
        });
    }
    return made.emplace(options, dir).first->second;
}

// A laid board (make_board options) in the test's empty board folder.
inline void Lay(const TestBoard& b, const std::string& options = "")
{
    if (Sh("cp -a '" + Template(options) + "/.' '" + b.root() + "/'") != 0)
        throw std::runtime_error("copying the board failed");
    b.write("/etc/fw_env.config", b.root() + "/var/uboot.env 0x0 0x4000\n");
}

}  // namespace bank

// A fresh laid board for one test, quicker than TestBoard's own laying.
class BankBoard : public TestBoard {
public:
    explicit BankBoard(const std::string& options = "") : TestBoard("", false) { bank::Lay(*this, options); }
};

namespace bank {

inline void SetBank(const TestBoard& b, char bank)
{
    b.write("/proc/cmdline", std::string("root=ubi0:rootfs_") + bank + " rootfstype=ubifs\n");
}

}  // namespace bank
