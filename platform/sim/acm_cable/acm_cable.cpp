// fx_acm_cable BOARD HOST: the USB cable between the board's CDC-ACM gadget and
// a computer, on this machine.
//
// At start the board's dev/ttyGS0 becomes a pseudo-terminal. When a gadget of
// the board's configfs is bound (its UDC file names a controller), the
// computer sees the device as Linux lays it out: HOST/sys/class/tty/ttyACM0
// with its device link to the USB interface, the USB device folder with
// idVendor, idProduct, bcdDevice, serial, manufacturer and product, and
// HOST/dev/ttyACM0, a second pseudo-terminal; bytes are relayed both ways.
// Unbinding, the board powering off (its poweroff stand-in leaves
// var/log/poweroff: the device leaves the bus as a real one does, once what it
// sent before has reached the computer's reader), or the line "pull" on
// standard input, removes the computer's view and hangs up ttyGS0 (a fresh one
// takes its place). The view comes back when the board is on again (the mark
// gone) with a gadget bound. The cable holds both
// slave ends itself, so a port that one side closes is no hang-up.
// It prints "ttyGS0 PATH", "plugged PATH" and "unplugged" as things happen,
// and "flushed ttyGS0" each time the board discards ttyGS0's input queue (as
// the receiver does once it has the tty open, before its first line: bytes
// sent before that are lost, as on a real link). It ends on SIGINT or SIGTERM,
// removing what it made.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t s_Stop = 0;

void OnStop(int)
{
    s_Stop = 1;
}

struct Pty {
    int master = -1;
    int slave = -1;
    std::string name;
};

bool OpenPty(Pty& p)
{
    p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0)
        return false;
    const char* n = ptsname(p.master);
    if (!n)
        return false;
    p.name = n;
    p.slave = open(n, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.slave < 0)
        return false;
    struct termios t;
    if (tcgetattr(p.slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(p.slave, TCSANOW, &t);
    }
    fcntl(p.master, F_SETFL, fcntl(p.master, F_GETFL) | O_NONBLOCK);
    return true;
}

void ClosePty(Pty& p)
{
    if (p.master >= 0)
        close(p.master);
    if (p.slave >= 0)
        close(p.slave);
    p = Pty();
}

// Replaces path with a symbolic link to target.
bool Link(const std::string& path, const std::string& target)
{
    const std::string tmp = path + ".new";
    unlink(tmp.c_str());
    return symlink(target.c_str(), tmp.c_str()) == 0 && rename(tmp.c_str(), path.c_str()) == 0;
}

std::string ReadLine(const std::string& path)
{
    std::string s;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[256];
        if (std::fgets(buf, sizeof buf, f))
            s = buf;
        std::fclose(f);
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    bool ok = std::fputs((text + "\n").c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}

bool MakeDirs(const std::string& path)
{
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

void RemoveTree(const std::string& path)
{
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Hex attribute as configfs holds it ("0x1209") in Linux's sysfs form ("1209").
std::string Hex4(const std::string& text)
{
    char out[16];
    std::snprintf(out, sizeof out, "%04lx", std::strtoul(text.c_str(), nullptr, 0) & 0xFFFFUL);
    return out;
}

class Cable {
public:
    Cable(std::string board, std::string host) : board_(std::move(board)), host_(std::move(host)) {}

    bool Start()
    {
        gadgets_ = board_ + "/sys/kernel/config/usb_gadget";
        usbDev_ = host_ + "/sys/devices/platform/soc/48300000.usb/usb1/1-1";
        iface_ = usbDev_ + "/1-1:1.0";
        return MakeDirs(host_ + "/dev") && MakeDirs(host_ + "/sys/class/tty") && NewGadgetTty();
    }

    void Run()
    {
        bool input = true;
        while (!s_Stop) {
            struct pollfd p[3];
            int n = 0;
            p[n++] = {gs0_.master, static_cast<short>(toHost_.size() < kMaxPending ? POLLIN : 0), 0};
            if (!toDevice_.empty())
                p[0].events |= POLLOUT;
            int acmAt = -1, inAt = -1;
            if (acm_.master >= 0) {
                acmAt = n;
                p[n++] = {acm_.master, static_cast<short>(toDevice_.size() < kMaxPending ? POLLIN : 0), 0};
                if (!toHost_.empty())
                    p[acmAt].events |= POLLOUT;
            }
            if (input) {
                inAt = n;
                p[n++] = {STDIN_FILENO, POLLIN, 0};
            }
            if (poll(p, static_cast<nfds_t>(n), 20) < 0 && errno != EINTR)
                break;
            if (p[0].revents & POLLIN)
                PumpBoard(acm_.master >= 0 ? &toHost_ : nullptr);
            if (p[0].revents & POLLOUT)
                Flush(gs0_.master, toDevice_);
            if (acmAt >= 0 && acm_.master >= 0) {
                if (p[acmAt].revents & POLLIN)
                    Pump(acm_.master, &toDevice_);
                if (p[acmAt].revents & POLLOUT)
                    Flush(acm_.master, toHost_);
            }
            if (inAt >= 0 && (p[inAt].revents & (POLLIN | POLLHUP)))
                input = Command();
            Watch();
        }
        Unplug(false);
        unlink((board_ + "/dev/ttyGS0").c_str());
        ClosePty(gs0_);
    }

private:
    static constexpr std::size_t kMaxPending = 1 << 16;
    static constexpr long long kOffDrainMs = 2000;

    bool NewGadgetTty()
    {
        ClosePty(gs0_);
        // Packet mode: the master learns of the board's flushes of its input.
        int packet = 1;
        if (!OpenPty(gs0_) || ioctl(gs0_.master, TIOCPKT, &packet) != 0 ||
            !Link(board_ + "/dev/ttyGS0", gs0_.name)) {
            std::fprintf(stderr, "fx_acm_cable: cannot make ttyGS0: %s\n", std::strerror(errno));
            return false;
        }
        std::printf("ttyGS0 %s\n", gs0_.name.c_str());
        std::fflush(stdout);
        return true;
    }

    // Reads what is there; appends it to out, or drops it when nothing listens.
    void Pump(int fd, std::string* out)
    {
        char buf[4096];
        ssize_t r = read(fd, buf, sizeof buf);
        if (r > 0 && out)
            out->append(buf, static_cast<std::size_t>(r));
    }

    // The board's side in packet mode: a data packet goes on like Pump's bytes;
    // a status packet telling of a flush of the board's input is reported.
    void PumpBoard(std::string* out)
    {
        char buf[4097];
        ssize_t r = read(gs0_.master, buf, sizeof buf);
        if (r <= 0)
            return;
        if (buf[0] != TIOCPKT_DATA) {
            if (buf[0] & TIOCPKT_FLUSHREAD) {
                std::printf("flushed ttyGS0\n");
                std::fflush(stdout);
            }
        } else if (out) {
            out->append(buf + 1, static_cast<std::size_t>(r - 1));
        }
    }

    void Flush(int fd, std::string& pending)
    {
        ssize_t w = write(fd, pending.data(), pending.size());
        if (w > 0)
            pending.erase(0, static_cast<std::size_t>(w));
    }

    // A line of standard input; false at its end.
    bool Command()
    {
        char buf[256];
        ssize_t r = read(STDIN_FILENO, buf, sizeof buf - 1);
        if (r <= 0)
            return false;
        buf[r] = '\0';
        if (std::strstr(buf, "pull"))
            Unplug(true);
        return true;
    }

    // The bound gadget's folder, or "".
    std::string BoundGadget()
    {
        DIR* d = opendir(gadgets_.c_str());
        std::string found;
        if (!d)
            return found;
        while (struct dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string g = gadgets_ + "/" + e->d_name;
            if (!ReadLine(g + "/UDC").empty()) {
                found = g;
                break;
            }
        }
        closedir(d);
        return found;
    }

    // The board has switched itself off.
    bool PoweredOff() const { return access((board_ + "/var/log/poweroff").c_str(), F_OK) == 0; }

    static int Queued(int fd)
    {
        int n = 0;
        return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
    }

    static long long NowMs()
    {
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
    }

    // What the board sent before it went off has reached the computer's reader
    // (or nobody has read it for kOffDrainMs).
    bool Delivered()
    {
        if (toHost_.empty() && Queued(gs0_.master) == 0 && Queued(acm_.slave) == 0)
            return true;
        if (offSince_ < 0)
            offSince_ = NowMs();
        return NowMs() - offSince_ >= kOffDrainMs;
    }

    void Watch()
    {
        const bool off = PoweredOff();
        if (!off)
            offSince_ = -1;
        if (off && acm_.master >= 0 && !Delivered())
            return;
        const std::string g = off ? std::string() : BoundGadget();
        if (g.empty()) {
            pulled_ = false;
            if (acm_.master >= 0)
                Unplug(true);
        } else if (acm_.master < 0 && !pulled_) {
            Plug(g);
        }
    }

    void Plug(const std::string& g)
    {
        const std::string s = g + "/strings/0x409";
        const std::string tty = iface_ + "/tty/ttyACM0";
        if (!MakeDirs(tty) || !OpenPty(acm_)) {
            std::fprintf(stderr, "fx_acm_cable: cannot lay the computer's view: %s\n", std::strerror(errno));
            ClosePty(acm_);
            pulled_ = true;
            return;
        }
        WriteFile(usbDev_ + "/idVendor", Hex4(ReadLine(g + "/idVendor")));
        WriteFile(usbDev_ + "/idProduct", Hex4(ReadLine(g + "/idProduct")));
        WriteFile(usbDev_ + "/bcdDevice", Hex4(ReadLine(g + "/bcdDevice")));
        WriteFile(usbDev_ + "/serial", ReadLine(s + "/serialnumber"));
        WriteFile(usbDev_ + "/manufacturer", ReadLine(s + "/manufacturer"));
        WriteFile(usbDev_ + "/product", ReadLine(s + "/product"));
        WriteFile(iface_ + "/bInterfaceClass", "02");
        WriteFile(iface_ + "/bInterfaceNumber", "00");
        Link(tty + "/device", "../../../1-1:1.0");
        Link(host_ + "/sys/class/tty/ttyACM0", "../../devices/platform/soc/48300000.usb/usb1/1-1/1-1:1.0/tty/ttyACM0");
        Link(host_ + "/dev/ttyACM0", acm_.name);
        std::printf("plugged %s/dev/ttyACM0\n", host_.c_str());
        std::fflush(stdout);
    }

    // Removes the computer's view; with hangUp, ttyGS0 hangs up and is made anew.
    void Unplug(bool hangUp)
    {
        if (acm_.master >= 0) {
            unlink((host_ + "/dev/ttyACM0").c_str());
            unlink((host_ + "/sys/class/tty/ttyACM0").c_str());
            RemoveTree(host_ + "/sys/devices/platform/soc/48300000.usb");
            ClosePty(acm_);
            toHost_.clear();
            toDevice_.clear();
            std::printf("unplugged\n");
            std::fflush(stdout);
        }
        if (hangUp) {
            pulled_ = true;
            NewGadgetTty();
        }
    }

    std::string board_, host_, gadgets_, usbDev_, iface_;
    Pty gs0_, acm_;
    std::string toHost_, toDevice_;
    bool pulled_ = false;
    long long offSince_ = -1;  // when the board went off with bytes on the way
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fx_acm_cable BOARD HOST\n");
        return 2;
    }
    char board[PATH_MAX];
    if (!realpath(argv[1], board) || std::strcmp(board, "/") == 0 ||
        access((std::string(board) + "/.r382-board").c_str(), F_OK) != 0) {
        std::fprintf(stderr, "fx_acm_cable: %s is not a simulated board\n", argv[1]);
        return 2;
    }
    if (!MakeDirs(argv[2])) {
        std::fprintf(stderr, "fx_acm_cable: cannot make %s: %s\n", argv[2], std::strerror(errno));
        return 2;
    }
    char host[PATH_MAX];
    if (!realpath(argv[2], host) || std::strcmp(host, "/") == 0) {
        std::fprintf(stderr, "fx_acm_cable: %s cannot be the computer's folder\n", argv[2]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa = {};
    sa.sa_handler = OnStop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    Cable cable(board, host);
    if (!cable.Start())
        return 1;
    cable.Run();
    return 0;
}
