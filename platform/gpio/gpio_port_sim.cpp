// GPIO on the simulated board: a chip is a folder, a line a file holding its
// physical level; output levels are also appended to a record file.
#include "platform/gpio/gpio_port.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plays a GPIO chip with plain files: opening reads the label and line count from the chip's
// folder, a request claims one line file, and set and get write and read that file. The claimed
// files are kept in one set for the whole process, under a mutex. A line carries its own copies of
// the path and label, so it does not depend on the chip it was requested from.
constexpr unsigned kDefaultLineCount = 16;  // a GPIO bank of the SoC

// Keyed by file path, not by chip, so a second handle on the same folder also sees a line as busy.
struct Requested {
    std::mutex lock;
    std::set<std::string> files;  // line files held by a request
};

// Built on the first call, so it is ready even if a request comes during static initialisation.
Requested& s_Requested()
{
    static Requested r;
    return r;
}

// First line of a small file, newline cut; false when unreadable.
bool ReadFirstLine(const char* path, char* out, std::size_t size)
{
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return false;
    // fgets stores at most size - 1 characters, so a longer line is cut; an empty file counts as
    // unreadable.
    bool ok = std::fgets(out, static_cast<int>(size), f) != nullptr;
    std::fclose(f);
    if (ok)
        out[std::strcspn(out, "\r\n")] = '\0';
    return ok;
}

// 2 s and 500000 ns give 2000500. The cast comes before the multiplication so that a narrow time_t
// cannot overflow.
int64_t MonotonicUs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

struct GpioChip {
    std::string dir;
    char label[64];
    unsigned lineCount;
};

struct GpioLine {
    std::string file;
    char label[64];
    unsigned offset;
    bool output;
};

GpioChip* GpioChip_Open(const char* path)
{
    BoardPath real(path);
    struct stat st;
    if (!real.ok() || stat(real.c_str(), &st) != 0)
        return nullptr;
    // A path that exists but is not a folder cannot be a chip here.
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTTY;
        return nullptr;
    }
    GpioChip* chip = new (std::nothrow) GpioChip;
    if (!chip) {
        errno = ENOMEM;
        return nullptr;
    }
    chip->dir = real.c_str();
    // The label is required: a folder without one is not taken for a chip.
    if (!ReadFirstLine((chip->dir + "/label").c_str(), chip->label, sizeof chip->label)) {
        delete chip;
        errno = ENODEV;
        return nullptr;
    }
    chip->lineCount = kDefaultLineCount;
    char n[16];
    // The "ngpio" file is optional and replaces the default count. Text that is not a number gives
    // 0, and then every request on the chip fails with EINVAL.
    if (ReadFirstLine((chip->dir + "/ngpio").c_str(), n, sizeof n))
        chip->lineCount = static_cast<unsigned>(std::strtoul(n, nullptr, 10));
    return chip;
}

const char* GpioChip_Label(const GpioChip* chip)
{
    return chip ? chip->label : "";
}

static GpioLine* s_Request(GpioChip* chip, unsigned offset, bool output, int level)
{
    // Offsets run from 0 to lineCount - 1: with 16 lines, 15 is accepted and 16 is refused.
    if (!chip || offset >= chip->lineCount) {
        errno = EINVAL;
        return nullptr;
    }
    GpioLine* line = new (std::nothrow) GpioLine;
    if (!line) {
        errno = ENOMEM;
        return nullptr;
    }
    line->file = chip->dir + "/" + std::to_string(offset);
    std::snprintf(line->label, sizeof line->label, "%s", chip->label);
    line->offset = offset;
    line->output = output;
    {
        Requested& r = s_Requested();
        std::lock_guard<std::mutex> g(r.lock);
        // The insert checks and claims in one step. On a duplicate the line is deleted directly,
        // because GpioLine_Release would erase the claim of the current holder.
        if (!r.files.insert(line->file).second) {
            delete line;
            errno = EBUSY;
            return nullptr;
        }
    }
    // Runs after the lock scope has ended, since GpioLine_Release takes the same mutex and would
    // deadlock. errno is saved so the caller sees why the set failed, not a side effect of the
    // clean-up.
    if (output && GpioLine_Set(line, level) != 0) {
        int e = errno;
        GpioLine_Release(line);
        errno = e;
        return nullptr;
    }
    return line;
}

GpioLine* GpioChip_RequestOutput(GpioChip* chip, unsigned offset, const char*, int level)
{
    return s_Request(chip, offset, true, level);
}

GpioLine* GpioChip_RequestInputPullUp(GpioChip* chip, unsigned offset, const char*)
{
    return s_Request(chip, offset, false, 0);
}

void GpioChip_Close(GpioChip* chip)
{
    delete chip;
}

int GpioLine_Set(GpioLine* line, int level)
{
    if (!line || !line->output) {
        // A null line is a bad argument, while driving an input is not permitted.
        errno = line ? EPERM : EINVAL;
        return -1;
    }
    level = level ? 1 : 0;
    // The first drive creates the file; later ones empty it before the new level is written.
    int fd = open(line->file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    char text[2] = {static_cast<char>('0' + level), '\n'};
    ssize_t n = write(fd, text, sizeof text);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof text)) {
        errno = EIO;
        return -1;
    }
    // One write per record line, so lines from several threads never mix.
    BoardPath log("/var/log/gpio.log");
    // The record is best effort: the level is already stored, so a log that cannot be opened or
    // written does not fail the call.
    int lf = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (lf >= 0) {
        // The longest record is 20 + 63 + 10 + 1 characters, three spaces and a newline, 98 in
        // all, so len stays inside the buffer.
        char rec[128];
        int len = std::snprintf(rec, sizeof rec, "%" PRId64 " %s %u %d\n", MonotonicUs(), line->label,
                                line->offset, level);
        ssize_t w = write(lf, rec, static_cast<std::size_t>(len));
        (void)w;
        close(lf);
    }
    return 0;
}

int GpioLine_Get(GpioLine* line)
{
    if (!line) {
        errno = EINVAL;
        return -1;
    }
    char text[8];
    if (!ReadFirstLine(line->file.c_str(), text, sizeof text)) {
        if (errno == ENOENT && !line->output)
            return 1;  // undriven: the pull-up holds it high
        return -1;
    }
    if (std::strcmp(text, "0") == 0)
        return 0;
    if (std::strcmp(text, "1") == 0)
        return 1;
    // Any other text is reported as an error rather than read as a level.
    errno = EIO;
    return -1;
}

void GpioLine_Release(GpioLine* line)
{
    if (!line)
        return;
    {
        Requested& r = s_Requested();
        std::lock_guard<std::mutex> g(r.lock);
        // The path is the key of the claim, so the erase must come before the line is deleted.
        r.files.erase(line->file);
    }
    delete line;
}
