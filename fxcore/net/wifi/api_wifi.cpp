// The wpa_supplicant control client over its Unix datagram control socket.
#include "fxcore/net/wifi/api_wifi.h"

#include "fxcore/chain/settings/global.h"
#include "fxcore/net/wifi/wifi_cred_store.h"
#include "fxcore/net/wifi/wifi_task.h"
#include "platform/board/board_path.h"
#include "platform/board/board_shell.h"
#include "platform/clock/clock.h"
#include "platform/netif/netif.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kIface[] = "wlan0";
constexpr char kCtrl[] = "/var/run/wpa_supplicant/wlan0";
constexpr char kConf[] = "/usr/local/R382/wpa_supplicant.conf";
constexpr char kDhcpLog[] = "/tmp/udhcpc.log";
constexpr int kAssocMs = 45000;
constexpr int kDhcpTries = 15;
// All scan attempts share this budget. If the first uses its full 8 s and finds nothing, 4 s are
// left, 1 s goes on the pause and the second waits at most about 3 s, after which no time remains
// for a third.
constexpr int kScanBudgetMs = 12000;
constexpr int kScanAttemptMs = 8000;
constexpr int kScanAttempts = 3;
constexpr std::size_t kScanReply = 8192;
constexpr std::size_t kLineMax = 511;

// Together with the process id these numbers give each socket its own file name, so that threads
// can talk to the daemon at the same time without taking each other's replies.
std::atomic<unsigned> s_CmdSeq{0};
std::atomic<unsigned> s_EvSeq{0};

// Guards the two values below. It is not recursive, so it must be free before anything that
// reaches s_Defer is called.
std::mutex s_BookLock;
// A count rather than a flag: connects may overlap, and deferred requests wait until the last one
// ends.
int s_Connecting = 0;
int s_Pending = 0;  // 0 none, 1 suspend, 2 resume

bool s_Begins(const char* s, const char* prefix)
{
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Fills a socket address with the mapped path; false when it does not fit.
bool s_Addr(const char* path, struct sockaddr_un* a)
{
    BoardPath real(path);
    if (!real.ok() || std::strlen(real.c_str()) >= sizeof a->sun_path)
        return false;
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    std::strcpy(a->sun_path, real.c_str());
    return true;
}

// A datagram socket bound to its own file and connected to the daemon.
struct CtrlSocket {
    int fd = -1;
    struct sockaddr_un local = {};

    // The socket needs a file name of its own because the daemon sends its reply to the sender's
    // address; an unbound datagram socket could send but would get no answer.
    bool Open(const char* localPath, int timeoutMs)
    {
        struct sockaddr_un peer;
        if (!s_Addr(localPath, &local) || !s_Addr(kCtrl, &peer))
            return false;
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        // A file left under this name by an earlier process with the same id would make bind fail.
        unlink(local.sun_path);
        // The time-out is split into seconds and microseconds: 2000 ms gives 2 and 0, 500 ms gives
        // 0 and 500000.
        struct timeval tv = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        if (bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            fd = -1;
            return false;
        }
        if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
            connect(fd, reinterpret_cast<struct sockaddr*>(&peer), sizeof peer) != 0) {
            Close();
            return false;
        }
        return true;
    }
    bool Send(const char* text) const { return send(fd, text, std::strlen(text), 0) == ssize_t(std::strlen(text)); }
    // One datagram into buf (NUL-terminated); false on time-out or error.
    bool Recv(char* buf, std::size_t size) const
    {
        // A signal only interrupts the wait, so the receive is started again, with the full
        // time-out. One byte of buf is kept back for the NUL.
        for (;;) {
            ssize_t n = recv(fd, buf, size - 1, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            buf[n] = '\0';
            return true;
        }
    }
    void Close()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
        // Closing the descriptor does not remove the socket's file. Emptying the path afterwards
        // makes a second Close, such as the destructor's after an explicit one, do nothing.
        if (local.sun_path[0])
            unlink(local.sun_path);
        local.sun_path[0] = '\0';
    }
    ~CtrlSocket() { Close(); }
};

// The event socket: attached on open, detached on close.
struct EventSocket {
    CtrlSocket s;
    bool open = false;

    // When attaching fails, open stays false and the callers go on without events: the association
    // wait polls STATUS and the scan sleeps for its whole wait.
    bool Open()
    {
        char path[64];
        std::snprintf(path, sizeof path, "/tmp/kwpaev_%d-%u", int(getpid()), s_EvSeq.fetch_add(1) + 1);
        char reply[64];
        if (!s.Open(path, 500) || !s.Send("ATTACH") || !s.Recv(reply, sizeof reply) || !s_Begins(reply, "OK")) {
            s.Close();
            return false;
        }
        open = true;
        return true;
    }
    // The next event line without its priority prefix; false on time-out.
    bool Next(char* line, std::size_t size) const
    {
        if (!open || !s.Recv(line, size))
            return false;
        // The daemon puts a one-digit level before its events: "<3>CTRL-EVENT-CONNECTED" becomes
        // "CTRL-EVENT-CONNECTED", so that callers can compare from the start of the line. The move
        // includes the NUL.
        if (line[0] == '<' && line[1] >= '0' && line[1] <= '9' && line[2] == '>')
            std::memmove(line, line + 3, std::strlen(line + 3) + 1);
        return true;
    }
    void Close()
    {
        // DETACH has to go out before the socket closes. Its reply is not waited for.
        if (open)
            s.Send("DETACH");
        open = false;
        s.Close();
    }
    ~EventSocket() { Close(); }
};

int s_Shell(const std::string& line)
{
    return BoardShell_Run(line.c_str());
}

// Gives an empty string when the path cannot be turned into a shell word.
std::string s_Word(const char* path)
{
    char w[600];
    return BoardShell_Path(path, w, sizeof w) == 0 ? w : "";
}

// For commands answered by a plain OK. A refusal and a missing reply both give false, so callers
// cannot tell them apart.
bool s_Ok(const char* cmd)
{
    char reply[64];
    return API_Wifi_Command(cmd, reply, sizeof reply) == 0 && s_Begins(reply, "OK");
}

bool s_OkId(const char* verb, int id)
{
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "%s %d", verb, id);
    return s_Ok(cmd);
}

// The value of a "key=" line of a reply, copied into out.
bool s_Field(const char* reply, const char* key, char* out, std::size_t size)
{
    std::size_t klen = std::strlen(key);
    for (const char* p = reply; p && *p;) {
        const char* end = std::strchr(p, '\n');
        std::size_t len = end ? std::size_t(end - p) : std::strlen(p);
        // The key must stand at the start of a line, so looking for "ssid=" does not stop at a
        // "bssid=" line above it.
        if (len >= klen && std::strncmp(p, key, klen) == 0) {
            std::size_t v = len - klen;
            if (v > 0 && p[klen + v - 1] == '\r')
                --v;
            // A value too long for out is cut to size - 1 characters and still counts as found, so
            // size must be at least 1.
            if (v >= size)
                v = size - 1;
            std::memcpy(out, p + klen, v);
            out[v] = '\0';
            return true;
        }
        p = end ? end + 1 : nullptr;
    }
    return false;
}

// Polls STATUS once a second for COMPLETED within 45 s.
int s_PollCompleted(void)
{
    // The state is tested before the deadline, so STATUS is asked at least once, and once more
    // after the last sleep.
    int64_t end = Clock_MonoMs() + kAssocMs;
    for (;;) {
        if (API_Wifi_IsCompleted())
            return 0;
        if (Clock_MonoMs() >= end)
            return -1;
        Clock_SleepMs(1000);
    }
}

// COMPLETED within 45 s, looked for once a second and on the daemon's connected
// event; with stop_on_auth a refused key ends the wait at once (-3).
int s_WaitAssociation(const EventSocket* ev, bool stop_on_auth = true)
{
    // Without events a refused key cannot be noticed: the wait then runs to its end and gives -1,
    // not -3.
    if (!ev || !ev->open)
        return s_PollCompleted();
    ClockAwait await;
    int64_t start = Clock_MonoMs();
    int64_t nextCheck = start + 1000;
    char line[1024];
    for (;;) {
        bool connected = false;
        // Next blocks for at most the socket's 500 ms while no event comes. This paces the loop
        // and lets it reach the checks below about twice a second on a quiet socket.
        if (ev->Next(line, sizeof line)) {
            // The daemon reports this event for several reasons. Only the two that point to the
            // key end the wait; after the others it may still get through by itself.
            if (stop_on_auth && s_Begins(line, "CTRL-EVENT-SSID-TEMP-DISABLED") &&
                (std::strstr(line, "reason=WRONG_KEY") || std::strstr(line, "reason=AUTH_FAILED"))) {
                std::fprintf(stderr, "[API_Wifi] authentication failed: %s\n", line);
                return -3;
            }
            connected = s_Begins(line, "CTRL-EVENT-CONNECTED");
        }
        int64_t now = Clock_MonoMs();
        // The event only brings the STATUS check forward, and STATUS decides. If it does not yet
        // say COMPLETED, the wait goes on with the next check a second later.
        if (connected || now >= nextCheck) {
            if (API_Wifi_IsCompleted())
                return 0;
            nextCheck = now + 1000;
        }
        if (now - start >= kAssocMs)
            return -1;
    }
}

// The stored passphrase of ssid; false when the store does not hold it.
bool s_Stored(const char* ssid, WifiCredRecord* out)
{
    WifiCredRecord list[kWifiCredMax];
    std::size_t n = 0;
    WifiCredStore_Load(list, kWifiCredMax, &n);
    bool found = false;
    for (std::size_t i = 0; i < n && !found; ++i)
        if (std::strcmp(list[i].ssid, ssid) == 0) {
            *out = list[i];
            found = true;
        }
    // The list holds the passphrases of every stored network, not just the one asked for. The
    // match in out is the caller's to clear after use.
    std::memset(list, 0, sizeof list);
    return found;
}

// Must be called without s_BookLock, since both functions take it in s_Defer. If another connect
// has begun meanwhile, the request is simply recorded again for that one.
void s_ApplyPending(int pending)
{
    if (pending == 1) {
        std::fprintf(stderr, "[API_Wifi] Applying deferred suspend (connect failed)\n");
        API_Wifi_SuspendReconnect();
    } else if (pending == 2) {
        std::fprintf(stderr, "[API_Wifi] Applying deferred resume (connect failed)\n");
        API_Wifi_ResumeReconnect();
    }
}

// Records the request while a connect runs (true), else false.
bool s_Defer(int pending, const char* what)
{
    std::lock_guard<std::mutex> hold(s_BookLock);
    if (s_Connecting == 0)
        return false;
    // Only the latest request counts: a resume after a suspend replaces it, and the other way
    // round.
    s_Pending = pending;
    std::fprintf(stderr, "[API_Wifi] %s deferred (connect in progress)\n", what);
    return true;
}

// False also when the daemon does not answer, or when the name of the network cannot be decoded.
bool s_Connected(void)
{
    char ssid[33];
    return API_Wifi_CurrentSsid(ssid, sizeof ssid) == 0 && ssid[0] != '\0';
}

}  // namespace

// Sends one command over a fresh socket and waits up to 2 s for the answer. A reply that comes too
// late goes to a closed socket and cannot be mistaken for the answer to the next command. 0 means
// only that a reply came, be it "FAIL"; on failure reply is empty whenever it has room for a NUL.
int API_Wifi_Command(const char* text, char* reply, std::size_t size)
{
    if (reply && size > 0)
        reply[0] = '\0';
    if (!text || !reply || size == 0)
        return -1;
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/kwpa_%d-%u", int(getpid()), s_CmdSeq.fetch_add(1) + 1);
    CtrlSocket s;
    if (!s.Open(path, 2000) || !s.Send(text))
        return -1;
    std::string buf(size < 4096 ? 4096 : size, '\0');
    if (!s.Recv(buf.data(), buf.size()))
        return -1;
    // The reply counts as text up to its first NUL, and what does not fit the caller's buffer is
    // cut off without an error.
    std::size_t n = std::strlen(buf.c_str());
    if (n > size - 1)
        n = size - 1;
    std::memcpy(reply, buf.data(), n);
    reply[n] = '\0';
    return 0;
}

// A daemon that does not answer counts as not completed, so the polling loops also ride out its
// silence.
bool API_Wifi_IsCompleted(void)
{
    char reply[2048];
    return API_Wifi_Command("STATUS", reply, sizeof reply) == 0 && std::strstr(reply, "wpa_state=COMPLETED");
}

// Separates two cases: -1 when the daemon gave no reply, 0 with an empty out when it did but no
// network is associated or its name cannot be decoded.
int API_Wifi_CurrentSsid(char* out, std::size_t size)
{
    if (!out || size == 0)
        return -1;
    out[0] = '\0';
    char reply[2048];
    if (API_Wifi_Command("STATUS", reply, sizeof reply) != 0)
        return -1;
    // A name has at most 32 bytes, each written as up to four characters such as "\xe3", so the
    // escaped form needs at most 128 of these 256.
    char state[64], text[256];
    if (!s_Field(reply, "wpa_state=", state, sizeof state) || !std::strstr(state, "COMPLETED"))
        return 0;
    char name[33];
    std::size_t len = 0;
    if (s_Field(reply, "ssid=", text, sizeof text) && API_Wifi_UnescapeSsid(text, name, &len) == 0) {
        if (len >= size)
            len = size - 1;
        std::memcpy(out, name, len);
        out[len] = '\0';
    }
    return 0;
}

// Turns the daemon's printable form of a name back into bytes: the text caf\xc3\xa9 gives five
// bytes. out must hold 33 bytes. On -1 it may hold a partial name without a NUL, and length is not
// set.
int API_Wifi_UnescapeSsid(const char* text, char* out, std::size_t* length)
{
    if (!text || !out || !length)
        return -1;
    std::size_t n = 0;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c == '\\') {
            ++p;
            switch (*p) {
            case '"': c = '"'; break;
            case '\\': c = '\\'; break;
            case 'e': c = '\x1b'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'x': {
                // The second digit is looked at only if the first was valid, so a text that ends
                // after "\x" is not read past its NUL. The value 00 is refused because callers
                // treat the name as a C string, which it would cut short.
                int hi = p[1] ? hex(p[1]) : -1;
                int lo = hi >= 0 && p[2] ? hex(p[2]) : -1;
                if (lo < 0 || (hi == 0 && lo == 0))
                    return -1;
                c = char(hi * 16 + lo);
                p += 2;
                break;
            }
            // For a trailing backslash p already stands on the NUL; returning here keeps the loop
            // from stepping beyond it.
            default: return -1;  // also a trailing backslash
            }
        }
        // Tested before the byte is stored, so that 32 bytes pass, a 33rd is refused and the NUL
        // still fits.
        if (n >= 32)
            return -1;
        out[n++] = c;
    }
    out[n] = '\0';
    *length = n;
    return 0;
}

// -128 stands for no reading, either because the daemon gave no reply or because the reply had no
// RSSI line.
int8_t API_Wifi_SignalPoll(void)
{
    char reply[1024], v[32];
    if (API_Wifi_Command("SIGNAL_POLL", reply, sizeof reply) != 0 || !s_Field(reply, "RSSI=", v, sizeof v))
        return -128;
    return int8_t(std::atoi(v));
}

bool API_Wifi_HasIpv4(void)
{
    return NetIf_HasIpv4(kIface);
}

// The kernel shows a loaded module as a directory under /sys/module, so its presence is the test.
bool API_Wifi_DriverLoaded(void)
{
    BoardPath p("/sys/module/brcmfmac");
    struct stat st = {};
    return p.ok() && stat(p.c_str(), &st) == 0;
}

int API_Wifi_SetInterfaceUp(bool up)
{
    return NetIf_SetUp(kIface, up);
}

// Brings things up in the order they depend on each other: driver, interface, daemon, control
// socket. The interface and the daemon's PONG each get about ten tries, a second apart; only a
// missing PONG makes the start fail.
int API_Wifi_Start(void)
{
    s_Shell("modprobe brcmfmac 2>/dev/null");
    for (int i = 0; i < 10 && !NetIf_Exists(kIface); ++i)
        Clock_SleepMs(1000);
    API_Wifi_SetInterfaceUp(true);
    // The file is written anew at each start with no networks in it; they are added later by
    // commands. update_config=0 keeps the daemon from writing them back. The doubled backslashes
    // leave the newline to the shell's printf, and a daemon already running is kept.
    std::string dir = s_Word("/usr/local/R382/"), conf = s_Word(kConf);
    if (!dir.empty() && !conf.empty())
        s_Shell("mkdir -p " + dir + " && printf 'ctrl_interface=/var/run/wpa_supplicant\\nupdate_config=0\\n' > " +
                conf + " && ( pgrep wpa_supplicant > /dev/null || wpa_supplicant -B -i wlan0 -c " + conf + " )");
    char reply[64];
    for (int i = 0; i < 10; ++i) {
        if (API_Wifi_Command("PING", reply, sizeof reply) == 0 && s_Begins(reply, "PONG"))
            return 0;
        Clock_SleepMs(1000);
    }
    return -1;
}

// Takes things down in the reverse order. The result is that of unloading the driver; a daemon
// that does not answer TERMINATE is ignored.
int API_Wifi_Stop(void)
{
    API_Wifi_SetInterfaceUp(false);
    char reply[64];
    API_Wifi_Command("TERMINATE", reply, sizeof reply);
    // The daemon's exit, then a second more before the driver goes.
    Clock_SleepMs(1000);
    Clock_SleepMs(1000);
    return s_Shell("modprobe -r brcmfmac");
}

int API_Wifi_SetCountry(const char* code)
{
    // The code becomes part of a shell line, so nothing but two capital letters gets through.
    // Other input is ignored and also gives 0.
    if (!code || std::strlen(code) != 2 || code[0] < 'A' || code[0] > 'Z' || code[1] < 'A' || code[1] > 'Z')
        return 0;
    char cmd[32], reply[64];
    std::snprintf(cmd, sizeof cmd, "SET country %s", code);
    API_Wifi_Command(cmd, reply, sizeof reply);
    s_Shell(std::string("iw reg set ") + code + " > /dev/null 2>&1");
    return 0;
}

// Returns the number of entries found, 0 when the list was read but empty, or -1 when the last
// read failed. The number may exceed capacity, as entries beyond it are counted but not stored. A
// network seen through several access points appears once for each.
int API_Wifi_Scan(WifiScanEntry* entries, std::size_t capacity, std::size_t* count)
{
    if (count)
        *count = 0;
    int64_t start = Clock_MonoMs();
    std::string reply(kScanReply, '\0');
    int result = 0;
    for (int attempt = 1; attempt <= kScanAttempts; ++attempt) {
        int64_t remaining = kScanBudgetMs - (Clock_MonoMs() - start);
        if (remaining <= 0)
            break;
        int64_t wait = remaining < kScanAttemptMs ? remaining : kScanAttemptMs;
        {
            // Attached before SCAN is sent, so that a quick result event is not missed. The
            // block's end detaches it before the results are read.
            EventSocket ev;
            bool events = ev.Open();
            char tmp[64];
            // The reply is not looked at: when the daemon refuses because a scan is already
            // running, the result event of that scan serves as well.
            API_Wifi_Command("SCAN", tmp, sizeof tmp);
            if (!events) {
                Clock_SleepMs(wait);
            } else {
                ClockAwait await;
                int64_t end = Clock_MonoMs() + wait;
                char line[1024];
                while (Clock_MonoMs() < end) {
                    if (!ev.Next(line, sizeof line))
                        continue;
                    if (s_Begins(line, "CTRL-EVENT-SCAN-RESULTS"))
                        break;
                    if (s_Begins(line, "CTRL-EVENT-SCAN-FAILED")) {
                        std::fprintf(stderr, "[API_Wifi] スキャン失敗イベント: %s\n", line);
                        break;
                    }
                }
            }
        }
        std::size_t found = 0;
        bool read = API_Wifi_Command("SCAN_RESULTS", reply.data(), reply.size()) == 0;
        if (read) {
            const char* p = std::strchr(reply.c_str(), '\n');  // header
            // p stands on a newline here, and the increment moves to the line after it. The NUL
            // behind the last newline, or a null p after an unterminated line, ends the loop.
            while (p && *++p) {
                const char* end = std::strchr(p, '\n');
                std::size_t len = end ? std::size_t(end - p) : std::strlen(p);
                std::string line(p, len > kLineMax ? kLineMax : len);
                p = end;
                // bssid, frequency, level, flags, ssid
                std::size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
                std::size_t t3 = t2 == std::string::npos ? t2 : line.find('\t', t2 + 1);
                std::size_t t4 = t3 == std::string::npos ? t3 : line.find('\t', t3 + 1);
                // Each search starts behind the tab before it and passes a miss on, so one test of
                // the last tab covers a line with too few fields.
                if (t4 == std::string::npos)
                    continue;
                std::string level = line.substr(t2 + 1, t3 - t2 - 1), flags = line.substr(t3 + 1, t4 - t3 - 1);
                std::string text = line.substr(t4 + 1);
                text = text.substr(0, text.find_first_of("\t\r\n"));
                WifiScanEntry e = {};
                std::size_t n = 0;
                // Hidden networks drop out here: their name is empty or made of zero bytes, which
                // the decoder refuses.
                if (text.empty() || API_Wifi_UnescapeSsid(text.c_str(), e.ssid, &n) != 0 || n == 0)
                    continue;
                e.signal = int8_t(std::atoi(level.c_str()));
                e.secured = (flags.find("WPA") != std::string::npos || flags.find("WEP") != std::string::npos ||
                             flags.find("RSN") != std::string::npos)
                                ? 1
                                : 0;
                if (entries && found < capacity)
                    entries[found] = e;
                ++found;
            }
        }
        if (count)
            *count = found;
        if (found > 0)
            return int(found);
        result = read ? 0 : -1;
        // Another attempt pays only if time is left after the one-second pause, hence more than
        // 1000 ms.
        if (kScanBudgetMs - (Clock_MonoMs() - start) > 1000 && attempt < kScanAttempts) {
            std::fprintf(stderr, "[API_Wifi] スキャン結果が0件。再試行する (%d/%d)\n", attempt + 1, kScanAttempts);
            Clock_SleepMs(1000);
            continue;
        }
        break;
    }
    return result;
}

namespace {

// Calls fn(id, decoded name) for each LIST_NETWORKS line until it returns true.
// The number of lines, or -1.
template <typename Fn>
int s_EachNetwork(Fn fn)
{
    std::string reply(8192, '\0');
    if (API_Wifi_Command("LIST_NETWORKS", reply.data(), reply.size()) != 0)
        return -1;
    int n = 0;
    const char* p = std::strchr(reply.c_str(), '\n');
    while (p && *++p) {
        const char* end = std::strchr(p, '\n');
        std::string line(p, end ? std::size_t(end - p) : std::strlen(p));
        p = end;
        std::size_t t1 = line.find('\t');
        if (t1 == std::string::npos)
            continue;
        std::string text = line.substr(t1 + 1);
        text = text.substr(0, text.find_first_of("\t\r"));
        char name[33] = {};
        std::size_t len = 0;
        // A name that cannot be decoded is passed on as an empty one, so its line still counts.
        // The reset also discards any partly decoded bytes.
        if (API_Wifi_UnescapeSsid(text.c_str(), name, &len) != 0)
            name[0] = '\0';
        ++n;
        if (fn(std::atoi(line.c_str()), name))
            break;
    }
    return n;
}

}  // namespace

// Returns the number of networks known to the daemon, which may exceed capacity, or -1 without a
// reply; count is 0 then.
int API_Wifi_ListNetworks(char (*ssids)[33], std::size_t capacity, std::size_t* count)
{
    std::size_t stored = 0;
    int n = s_EachNetwork([&](int, const char* name) {
        if (ssids && stored < capacity)
            std::memcpy(ssids[stored++], name, 33);
        return false;
    });
    if (count)
        *count = n < 0 ? 0 : std::size_t(n);
    return n;
}

// With several entries of the same name the first in the daemon's list wins.
int API_Wifi_FindNetworkId(const char* ssid)
{
    if (!ssid)
        return -1;
    int id = -1;
    s_EachNetwork([&](int nid, const char* name) {
        if (std::strcmp(name, ssid) == 0) {
            id = nid;
            return true;
        }
        return false;
    });
    return id;
}

int API_Wifi_SetNetwork(int id, const char* field, const char* value)
{
    if (!field || !value)
        return -1;
    char cmd[384];
    int n = std::snprintf(cmd, sizeof cmd, "SET_NETWORK %d %s %s", id, field, value);
    // A command that was cut would set a wrong value, so it is not sent at all.
    if (n < 0 || std::size_t(n) >= sizeof cmd)
        return -1;
    return s_Ok(cmd) ? 0 : -1;
}

int API_Wifi_AddNetwork(const char* ssid, const char* passphrase)
{
    if (!ssid)
        return -1;
    std::size_t slen = std::strlen(ssid);
    if (slen == 0 || slen > 32)
        return -1;
    // The name goes out as unquoted hex, so quotes, spaces and UTF-8 bytes need no escaping:
    // "Cafe" becomes 43616665. 32 bytes make 64 digits and a NUL.
    char hex[65];
    for (std::size_t i = 0; i < slen; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", static_cast<unsigned char>(ssid[i]));
    bool secured = passphrase && *passphrase;
    char psk[67];
    if (secured) {
        std::size_t plen = std::strlen(passphrase);
        // 63 characters with two quotes and the NUL take 66 of the 67 bytes. The check comes
        // before ADD_NETWORK, so refused input leaves no entry behind.
        if (plen > 63)
            return -1;
        for (std::size_t i = 0; i < plen; ++i) {
            unsigned char c = static_cast<unsigned char>(passphrase[i]);
            if (c < 32 || c > 126)
                return -1;
        }
        // wpa_supplicant takes a quoted psk literally up to its last quote.
        std::snprintf(psk, sizeof psk, "\"%s\"", passphrase);
    }
    char reply[64];
    // The first character must be a digit, because atoi would turn "FAIL" into 0 and the settings
    // would then go to network 0.
    if (API_Wifi_Command("ADD_NETWORK", reply, sizeof reply) != 0 || reply[0] < '0' || reply[0] > '9')
        return -1;
    int id = std::atoi(reply);
    // The network is enabled last, once its name and key are set. If any step fails, the half-made
    // entry is removed below.
    bool ok = API_Wifi_SetNetwork(id, "ssid", hex) == 0 &&
              (secured ? API_Wifi_SetNetwork(id, "psk", psk) == 0 : API_Wifi_SetNetwork(id, "key_mgmt", "NONE") == 0) &&
              s_OkId("ENABLE_NETWORK", id);
    std::memset(psk, 0, sizeof psk);
    if (!ok) {
        s_OkId("REMOVE_NETWORK", id);
        return -1;
    }
    return id;
}

// Returns 0 and not the id, unlike the call above. A priority below 1 is not sent, and a refused
// one does not fail the call.
int API_Wifi_AddNetworkWithPriority(const char* ssid, const char* passphrase, int priority)
{
    int id = API_Wifi_AddNetwork(ssid, passphrase);
    if (id < 0)
        return -1;
    if (priority >= 1)
        API_Wifi_SetNetwork(id, "priority", std::to_string(priority).c_str());
    return 0;
}

int API_Wifi_RemoveNetwork(const char* ssid)
{
    int id = API_Wifi_FindNetworkId(ssid);
    return id >= 0 && s_OkId("REMOVE_NETWORK", id) ? 0 : -1;
}

// Only queues the start for the Wi-Fi task, so the caller is not held up by it.
void API_Wifi_Restore(void)
{
    if (Global_GetWifiOnf())
        WifiTask_QueueRestoreStart();
}

// Does nothing for a name the store does not hold, and reports no failure.
void API_Wifi_RestoreSaved(const char* ssid)
{
    WifiCredRecord r;
    if (ssid && s_Stored(ssid, &r)) {
        API_Wifi_AddNetwork(r.ssid, r.passphrase);
        std::memset(&r, 0, sizeof r);
    }
}

// Compares the passphrase with the stored record, not with the daemon's entry. A network that is
// connected but not stored therefore counts as different; a null passphrase equals an empty one.
bool API_Wifi_IsSameConnection(const char* ssid, const char* passphrase)
{
    char cur[33];
    if (!ssid || API_Wifi_CurrentSsid(cur, sizeof cur) != 0 || std::strcmp(cur, ssid) != 0)
        return false;
    WifiCredRecord r;
    if (!s_Stored(ssid, &r))
        return false;
    bool same = std::strcmp(r.passphrase, passphrase ? passphrase : "") == 0;
    std::memset(&r, 0, sizeof r);
    return same;
}

// Returns 0 once an IPv4 address is there, else -2, which tells callers that the association
// itself stands. With -b udhcpc goes on in the background, so an address may still arrive later.
int API_Wifi_StartDhcp(void)
{
    std::string log = s_Word(kDhcpLog);
    s_Shell("udhcpc -b -i wlan0 > " + log + " 2>&1");
    bool have = false;
    for (int i = 0; i < kDhcpTries && !(have = API_Wifi_HasIpv4()); ++i)
        Clock_SleepMs(1000);
    if (!have) {
        std::fprintf(stderr,
                     "[API_Wifi] DHCP timeout: no IPv4 address on wlan0 after %d s (association is up; udhcpc keeps "
                     "retrying in background)\n",
                     kDhcpTries);
        BoardPath real(kDhcpLog);
        FILE* f = real.ok() ? std::fopen(real.c_str(), "r") : nullptr;
        if (!f) {
            std::fprintf(stderr, "[API_Wifi][udhcpc] (no log: %s)\n", std::strerror(errno));
        } else {
            char line[512];
            for (int i = 0; i < 20 && std::fgets(line, sizeof line, f); ++i)
                std::fprintf(stderr, "[API_Wifi][udhcpc] %s", line);
            std::fclose(f);
        }
        return -2;
    }
    BoardPath resolv("/etc/resolv.conf");
    FILE* f = resolv.ok() ? std::fopen(resolv.c_str(), "r") : nullptr;
    bool ns = false;
    if (f) {
        char line[512];
        while (!ns && std::fgets(line, sizeof line, f))
            ns = s_Begins(line, "nameserver");
        std::fclose(f);
    }
    // A missing name server only gives a warning, since the address itself is usable.
    if (!ns)
        std::fprintf(stderr,
                     "[API_Wifi][WARN] IP acquired but /etc/resolv.conf has no nameserver. Name resolution will fail.\n");
    return 0;
}

// Replaces the entry of this network, selects it and waits for association, then gets an address.
// Returns 0, -1, -2 for no address or -3 for a refused key. After -2 the new entry stays with the
// daemon, as only a failed association removes it.
int API_Wifi_ConnectNetwork(const char* ssid, const char* passphrase)
{
    if (!ssid || !*ssid)
        return -1;
    // The same network with the same key is left alone, so a repeated request does not drop a
    // working link. DHCP is not run again either.
    if (API_Wifi_IsSameConnection(ssid, passphrase)) {
        std::fprintf(stderr, "[API_Wifi] Already connected to %s with the same credentials. Skipping reconnect.\n", ssid);
        return 0;
    }
    bool existed = false;
    int old = API_Wifi_FindNetworkId(ssid);
    // The old entry has to go first, else two entries would share the name and the old key could
    // still be used.
    if (old >= 0) {
        s_OkId("REMOVE_NETWORK", old);
        existed = true;
    }
    int id = API_Wifi_AddNetwork(ssid, passphrase);
    if (id < 0)
        return -1;
    int r;
    bool selected;
    {
        EventSocket ev;
        ev.Open();
        selected = s_OkId("SELECT_NETWORK", id);
        r = selected ? s_WaitAssociation(&ev) : -1;
        // Only a time-out gets a second wait, so the call may take about 90 s for association. A
        // refused key would be refused again and is not retried.
        if (selected && r == -1) {
            std::fprintf(stderr, "[API_Wifi] association not completed, reassociate (attempt %d/%d)\n", 2, 2);
            s_Ok("REASSOCIATE");
            r = s_WaitAssociation(&ev);
        }
    }
    if (r == 0)
        return API_Wifi_StartDhcp();
    if (selected)
        std::fprintf(stderr, "[API_Wifi] connect to %s failed (%s)\n", ssid,
                     r == -3 ? "authentication failed" : "association timeout");
    // Takes back the failed entry before the stored credentials are added again, so that the name
    // is not listed twice.
    s_OkId("REMOVE_NETWORK", id);
    if (existed)
        API_Wifi_RestoreSaved(ssid);
    return r == -3 ? -3 : -1;
}

// Unlike API_Wifi_ConnectNetwork this drops every network first, and a network that fails to
// associate stays configured.
int API_Wifi_Connect(const char* ssid, const char* passphrase)
{
    if (!ssid || !*ssid)
        return -1;
    s_Ok("REMOVE_NETWORK all");
    int r;
    {
        EventSocket ev;
        ev.Open();
        if (API_Wifi_AddNetwork(ssid, passphrase) < 0)
            return -1;
        // With false a refused key does not end the wait: the daemon may try again until the 45 s
        // are over, and the result is -1, not -3.
        r = API_Wifi_IsCompleted() ? 0 : s_WaitAssociation(&ev, false);
    }
    return r == 0 ? API_Wifi_StartDhcp() : -1;
}

// Uses the entry the daemon already has and changes no credentials. Only SELECT_NETWORK has to
// succeed; the reply to ENABLE_NETWORK is ignored.
int API_Wifi_ConnectConfigured(const char* ssid)
{
    int id = API_Wifi_FindNetworkId(ssid);
    if (id < 0)
        return -1;
    s_OkId("ENABLE_NETWORK", id);
    if (!s_OkId("SELECT_NETWORK", id) || s_PollCompleted() != 0)
        return -1;
    return API_Wifi_StartDhcp();
}

int API_Wifi_WaitConnectedAndDhcp(void)
{
    return s_PollCompleted() == 0 ? API_Wifi_StartDhcp() : -1;
}

bool API_Wifi_IsConnecting(void)
{
    std::lock_guard<std::mutex> hold(s_BookLock);
    return s_Connecting > 0;
}

// Each call needs one API_Wifi_ConnectEnd, on failure too; otherwise suspend and resume requests
// are deferred for good.
void API_Wifi_ConnectBegin(void)
{
    std::lock_guard<std::mutex> hold(s_BookLock);
    ++s_Connecting;
}

// Only the last of overlapping connects settles the recorded request, and its result alone
// decides: after a success the request is dropped, after a failure it is carried out.
void API_Wifi_ConnectEnd(bool success)
{
    int pending = 0;
    {
        std::lock_guard<std::mutex> hold(s_BookLock);
        if (s_Connecting > 0)
            --s_Connecting;
        if (s_Connecting > 0)
            return;
        if (!success)
            pending = s_Pending;
        s_Pending = 0;
    }
    // Runs outside the block above because the functions it calls take the same lock.
    s_ApplyPending(pending);
}

int API_Wifi_SuspendReconnect(void)
{
    // Looked at before deferring, so a request made while the link is up is dropped and not
    // recorded.
    if (!API_Wifi_DriverLoaded() || s_Connected())
        return 0;
    if (s_Defer(1, "Suspend reconnect"))
        return 0;
    std::fprintf(stderr, "[API_Wifi] Suspend reconnect (BLE provisioning)\n");
    return s_Ok("DISABLE_NETWORK all") ? 0 : -1;
}

int API_Wifi_ResumeReconnect(void)
{
    if (!API_Wifi_DriverLoaded())
        return 0;
    // Deferred before the link is looked at, the other way round from suspend: a resume during a
    // connect thus replaces a recorded suspend even if the link is already up.
    if (s_Defer(2, "Resume reconnect"))
        return 0;
    if (s_Connected())
        return 0;
    std::fprintf(stderr, "[API_Wifi] Resume reconnect\n");
    // Enabling undoes the DISABLE_NETWORK all of the suspend, and REASSOCIATE starts the search at
    // once. Only the second reply decides the result.
    s_Ok("ENABLE_NETWORK all");
    return s_Ok("REASSOCIATE") ? 0 : -1;
}
