// fx_fwenv: the board's fw_printenv and fw_setenv on Debian's libubootenv.
//   fx_fwenv printenv [-c CONFIG] [-f DEFAULTS] [-n] [-V] [-h] [NAME...]
//   fx_fwenv setenv [-c CONFIG] [-f DEFAULTS] [-s SCRIPT] [-V] [-h] [NAME [VALUE] ...]
// Options, output and exit codes are those of the Debian tools. The library's
// lock file (/var/lock/fw_printenv.lock) and its default environment
// (/etc/u-boot-initial-env) are the board's, under BOARD_ROOT, and nothing
// outside the board is opened for writing.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <libuboot.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef FX_UBOOTENV_VERSION
#define FX_UBOOTENV_VERSION "unknown"
#endif

namespace {
const char kLockPath[] = "/var/lock/fw_printenv.lock";
const char kDefaultEnv[] = "/etc/u-boot-initial-env";
// main fills this before the library runs, because the open wrapper and the path checks below
// depend on it.
std::string s_root;  // the board folder, resolved

// Strips trailing components into tail until realpath succeeds, then joins the two. If /b/etc
// exists but /b/etc/new does not, the second pass resolves /b/etc and returns /b/etc/new.
std::string s_Resolve(const char* path)
{
    // Resolves the longest existing part, so a file still to be made is judged by its folder.
    std::string p = path;
    std::string tail;
    for (;;) {
        char real[PATH_MAX];
        if (realpath(p.c_str(), real))
            return std::string(real) + tail;
        std::size_t cut = p.find_last_of('/');
        // A relative name with no slash left has no existing part to resolve; the empty result
        // never counts as inside the board.
        if (cut == std::string::npos)
            return "";
        tail = p.substr(cut) + tail;
        p = cut == 0 ? "/" : p.substr(0, cut);
    }
}

bool s_InBoard(const char* path)
{
    std::string r = s_Resolve(path);
    // The slash added to the root keeps siblings out: with root /tmp/board, /tmp/board2/x does not
    // match, while /tmp/board/x does.
    return !s_root.empty() && (r == s_root || r.compare(0, s_root.size() + 1, s_root + "/") == 0);
}
}  // namespace

// The library's open(): the lock goes to the board's /var/lock, and writes
// stay inside the board.
extern "C" int __real_open(const char* path, int flags, ...);
// Under the linker's --wrap=open option, calls to open land here and __real_open reaches the C
// library's own. The lock path is redirected, other opens for writing must resolve inside the
// board, and read-only opens pass through unchanged.
extern "C" int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    std::string mapped;
    if (path && std::strcmp(path, kLockPath) == 0) {
        mapped = s_root + "/var/lock";
        // The result is ignored because the folder usually exists already; if it cannot be made,
        // the open below fails and reports it.
        mkdir(mapped.c_str(), 0755);
        mapped += "/fw_printenv.lock";
        // mapped is declared outside this branch so that the string path points to still lives at
        // the final call.
        path = mapped.c_str();
    } else if (path && (flags & O_ACCMODE) != O_RDONLY && !s_InBoard(path)) {
        // The caller sees an ordinary permission error, as if the file system had refused.
        errno = EACCES;
        return -1;
    }
    return __real_open(path, flags, mode);
}

namespace {
void s_Usage(const char* prog, bool set)
{
    std::printf("%s (compiled %s)\n", prog, __DATE__);
    std::printf("Usage %s [OPTION]\n", prog);
    std::printf(" -h,                              : print this help\n");
    std::printf(" -c, --config <filename>          : configuration file (old fw_env.config)\n");
    std::printf(" -f, --defenv <filename>          : default environment if no one found\n");
    std::printf(" -V,                              : print version and exit\n");
    if (set)
        std::printf(" -s, --script <filename>          : read variables to be set from a script\n");
    else
        std::printf(" -n, --no-header                  : do not print variable name\n");
}

// Runs either tool: parses options, loads the configuration and environment into ctx, then prints
// variables or changes and stores them. Once ctx exists, each return must release it with
// libuboot_exit.
int s_Main(int argc, char** argv, bool set)
{
    const char* prog = argv[0];
    const char* slash = std::strrchr(prog, '/');
    const char* name = slash ? slash + 1 : prog;
    const char* config = "/etc/fw_env.config";
    const char* defenv = nullptr;
    const char* script = nullptr;
    bool no_header = false;
    static const option kLong[] = {
        {"help", no_argument, nullptr, 'h'},      {"config", required_argument, nullptr, 'c'},
        {"defenv", required_argument, nullptr, 'f'}, {"version", no_argument, nullptr, 'V'},
        {"no-header", no_argument, nullptr, 'n'}, {"script", required_argument, nullptr, 's'},
        {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, set ? "hc:f:s:V" : "hc:f:nV", kLong, nullptr)) != -1) {
        switch (c) {
        case 'h':
            s_Usage(name, set);
            return 0;
        case 'c':
            config = optarg;
            break;
        case 'f':
            defenv = optarg;
            break;
        case 's':
            script = optarg;
            break;
        case 'n':
            no_header = true;
            break;
        case 'V':
            std::printf("%s\n", FX_UBOOTENV_VERSION);
            return 0;
        default:
            break;  // the Debian tools carry on after a wrong option
        }
    }

    // The instrument's own paths are the board's.
    std::string config_path = config[0] == '/' && !s_InBoard(config) ? s_root + config : config;
    // A file named with -f is taken as given, without the root in front.
    std::string default_env = defenv ? defenv : s_root + kDefaultEnv;

    uboot_ctx* ctx = nullptr;
    if (libuboot_initialize(&ctx, nullptr) < 0) {
        std::fprintf(stderr, "Cannot initialize environment\n");
        return 1;
    }
    int ret = libuboot_read_config(ctx, config_path.c_str());
    if (ret < 0) {
        std::fprintf(stderr, "Configuration file wrong or corrupted\n");
        libuboot_exit(ctx);
        // An exit status holds eight bits, so a library result of -22 leaves as 234.
        return ret & 0xff;
    }
    // An unreadable environment is not fatal: the defaults are loaded into the same context, so
    // setenv then stores those defaults together with its changes.
    if (libuboot_open(ctx) < 0) {
        std::fprintf(stderr, "Cannot read environment, using default\n");
        ret = libuboot_load_file(ctx, default_env.c_str());
        if (ret < 0) {
            std::fprintf(stderr, "Cannot read default environment from file\n");
            libuboot_exit(ctx);
            return ret & 0xff;
        }
    }

    int status = 0;
    if (!set) {
        if (optind >= argc) {
            // Passing null starts the walk, passing the previous entry advances it, and null comes
            // back after the last one.
            for (void* e = libuboot_iterator(ctx, nullptr); e; e = libuboot_iterator(ctx, e))
                std::printf("%s=%s\n", libuboot_getname(e), libuboot_getvalue(e));
        } else {
            for (int i = optind; i < argc; ++i) {
                // An unknown name gives null, which prints as an empty value and leaves the exit
                // status at 0.
                char* value = libuboot_get_env(ctx, argv[i]);
                if (no_header)
                    std::printf("%s\n", value ? value : "");
                else
                    std::printf("%s=%s\n", argv[i], value ? value : "");
                // The returned string belongs to this caller; free accepts the null of an unknown
                // name.
                std::free(value);
            }
        }
    } else {
        if (script) {
            libuboot_load_file(ctx, script);
        } else {
            // NAME VALUE pairs; a NAME without a VALUE is removed.
            for (int i = optind; i < argc; i += 2) {
                // All names are checked before the first one is set, so a bad name late in the
                // list leaves the environment unchanged. The step of two skips values, which may
                // contain '='.
                if (std::strchr(argv[i], '=')) {
                    std::fprintf(stderr, "Error: illegal character '=' in variable name \"%s\"\n", argv[i]);
                    libuboot_close(ctx);
                    libuboot_exit(ctx);
                    return 1;
                }
            }
            // For the arguments a 1 b, this sets a to 1 and then passes null for b, which has no
            // value after it.
            for (int i = optind; i < argc; i += 2)
                libuboot_set_env(ctx, argv[i], i + 1 < argc ? argv[i + 1] : nullptr);
        }
        // Until this call the changes exist only in ctx; a failure here becomes the exit status,
        // after the normal cleanup.
        ret = libuboot_env_store(ctx);
        if (ret < 0) {
            std::fprintf(stderr, "Error: environment not applied\n");
            status = ret & 0xff;
        }
    }
    libuboot_close(ctx);
    libuboot_exit(ctx);
    return status;
}
}  // namespace

int main(int argc, char** argv)
{
    const char* root = std::getenv("BOARD_ROOT");
    char real[PATH_MAX];
    // With / as root, the board's paths would be the computer's own.
    if (!root || !realpath(root, real) || std::strcmp(real, "/") == 0) {
        std::fprintf(stderr, "%s: BOARD_ROOT must name a simulated board\n", argv[0]);
        return 1;
    }
    s_root = real;
    if (argc < 2 || (std::strcmp(argv[1], "printenv") != 0 && std::strcmp(argv[1], "setenv") != 0)) {
        std::fprintf(stderr, "usage: fx_fwenv printenv|setenv [OPTION]... [ARG]...\n");
        return 2;
    }
    bool set = std::strcmp(argv[1], "setenv") == 0;
    // Drops the subcommand so that option parsing starts at the right place: fx_fwenv setenv a 1
    // becomes fx_fwenv a 1.
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    // An argument vector ends with a null pointer that argc does not count, hence the size minus
    // one below.
    args.push_back(nullptr);
    return s_Main(static_cast<int>(args.size()) - 1, args.data(), set);
}
