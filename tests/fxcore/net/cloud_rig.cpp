#include "cloud_rig.h"

#include "fxcore/net/cloud/lu_cloud_api.h"
#include "fxcore/net/cloud/lu_cloud_api_testing.h"
#include "platform/clock/clock.h"
#include "support/child_process.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace cloud_rig {

namespace {

std::string s_TempDir(const char* stem)
{
    // An empty TMPDIR counts as unset. mkdtemp fills in the X characters in place, so the template
    // has to be a writable string, and the caller must delete the folder.
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + ".XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

struct Pki {
    std::string dir;
    int64_t build;
    Pki()
    {
        // The time is fixed before the script runs because make_pki takes it as its second
        // argument.
        build = static_cast<int64_t>(std::time(nullptr)) - 30 * kDay;
        dir = s_TempDir("fxpki");
        std::string cmd = std::string("'") + FX_SOURCE_DIR + "/platform/sim/cloud_peer/make_pki' '" + dir + "' " +
                          std::to_string(build) + " >/dev/null";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("make_pki failed");
    }
    ~Pki()
    {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Pki& s_Pki()
{
    // A function-local static: built at the first call, removed at program exit.
    static Pki pki;
    return pki;
}

}  // namespace

int64_t BuildTime()
{
    return s_Pki().build;
}

const std::string& PkiDir()
{
    return s_Pki().dir;
}

CloudPeer::CloudPeer(const TestBoard& board, const std::string& cert)
{
    dir_ = s_TempDir("fxpeer");
    fs::create_directories(files());
    fs::create_directories(uploads());
    // The script file exists before the child is started with its path.
    Script(nlohmann::json::object());
    std::string portFile = dir_ + "/port";
    pid_ = child_process::Spawn({"/usr/bin/python3", std::string(FX_SOURCE_DIR) + "/platform/sim/cloud_peer/cloud_peer.py",
                                 "--cert", PkiDir() + "/" + cert + ".crt", "--key", PkiDir() + "/server.key",
                                 "--port-file", portFile, "--log", dir_ + "/requests.jsonl", "--script",
                                 dir_ + "/script.json", "--files", files(), "--uploads", uploads(), "--lifetime",
                                 "120"},
                                dir_ + "/peer.out");
    if (pid_ < 0 || !child_process::WaitFor([&] { return fs::exists(portFile); }, 120))
        throw std::runtime_error("cloud peer did not start: " + child_process::Slurp(dir_ + "/peer.out"));
    port_ = std::stoi(child_process::Slurp(portFile));

    board.write("/etc/hosts", "127.0.0.1 localhost\n"
                              "127.0.0.1 api.r382.test staging.r382.test dev.r382.test files.r382.test\n");
    board.write("/etc/ssl/certs/ca-certificates.crt", ReadFile(PkiDir() + "/ca.crt"));
    board.write("/usr/local/R382/cloud_server.txt",
                "host=api.r382.test\nrest_port=" + std::to_string(port_) + "\nws_port=" + std::to_string(port_) + "\n");
    // Comes last, since it loads the configuration just written, which needs the port the child
    // reported.
    Begin();
}

void CloudPeer::Begin()
{
    Script(nlohmann::json::object());
    // Log() skips mark_ lines, so it must be zero while counting. With an old mark of 5 and 8
    // lines, Log() would return 3 and the new mark would expose old requests.
    mark_ = 0;
    mark_ = Log().size();
    Clock_UseVirtual((BuildTime() - 100 * kDay) * 1000);
    Clock_Reset();
    LuCloudApi_ResetForTest();
    LuCloudApi_SetBuildTime(BuildTime());
    StdoutOf([] { LuCloudApi_LoadServerConfig(); });
}

CloudPeer::~CloudPeer()
{
    // The child goes first because it uses the folder deleted below; the real clock is restored
    // for later tests.
    if (pid_ > 0)
        child_process::Stop(pid_, SIGTERM);
    Clock_UseReal();
    Clock_Reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void CloudPeer::Script(const nlohmann::json& script) const
{
    // Written aside and renamed, so a reader sees the old script or the new one whole, never half
    // of one.
    WriteFile(dir_ + "/script.json.tmp", script.dump());
    fs::rename(dir_ + "/script.json.tmp", dir_ + "/script.json");
}

std::vector<nlohmann::json> CloudPeer::Log() const
{
    std::vector<nlohmann::json> out;
    std::istringstream in(child_process::Slurp(dir_ + "/requests.jsonl"));
    std::size_t n = 0;
    // Empty lines are not counted, so the mark and this loop number the same lines.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && n++ >= mark_)
            out.push_back(nlohmann::json::parse(line));
    return out;
}

std::vector<nlohmann::json> CloudPeer::Requests(const std::string& method, const std::string& path) const
{
    std::vector<nlohmann::json> out;
    // The defaults let entries without a method or path, such as the WebSocket ones, drop out.
    for (const nlohmann::json& r : Log())
        if (r.value("method", "") == method && r.value("path", "") == path)
            out.push_back(r);
    return out;
}

void WriteCredentials(const TestBoard& board, const std::string& raw)
{
    board.write("/usr/local/R382/UserData/Cloud/lu_credential.dat", raw);
}

std::string DeviceIdOf(const std::string& raw)
{
    // 32 hex digits, 4 dashes and the terminating null make 37. Only the first 16 bytes are read,
    // and raw must hold at least that many.
    char id[37];
    const unsigned char* b = reinterpret_cast<const unsigned char*>(raw.data());
    std::snprintf(id, sizeof id, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return id;
}

std::string Base64Of(const std::string& bytes)
{
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Whole groups of three bytes become four characters; one or two left over are padded below.
    // For "M" (0x4D) the shifted value is 0x4D0000, whose top six-bit groups are 19 and 16, giving
    // "TQ==".
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
    }
    return out;
}

std::string Pattern(std::size_t size, unsigned seed)
{
    std::string s(size, '\0');
    // Unsigned arithmetic wraps, so a seed gives the same bytes on each run, and a shorter pattern
    // is a prefix of a longer one with that seed.
    uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

std::string ReadFile(const std::string& path)
{
    // A file that can't be opened reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

std::vector<int64_t> Sleeps()
{
    // Taking the sleeps also clears them, so a test calls this once beforehand to drop leftovers.
    int64_t buf[256];
    int n = Clock_TakeSleeps(buf, 256);
    return std::vector<int64_t>(buf, buf + n);
}

void ExpectRetryWaits(const std::vector<int64_t>& waits, std::size_t count)
{
    // On a wrong count this returns from the helper only; the calling test goes on.
    ASSERT_EQ(waits.size(), count);
    for (std::size_t n = 1; n <= waits.size(); ++n) {
        // For n = 3 the wait must lie between 4000 and 4999 ms.
        EXPECT_GE(waits[n - 1], (1LL << (n - 1)) * 1000) << "after attempt " << n;
        EXPECT_LE(waits[n - 1], (1LL << (n - 1)) * 1000 + 999) << "after attempt " << n;
    }
}

}  // namespace cloud_rig
