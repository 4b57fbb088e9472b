/*
 * Loads a regular file into one heap buffer that the caller frees, and reports through the state
 * how far it got: the state moves from missing to unreadable once the file opens, and to read only
 * at the end.
 */
#include "fxcore/core/base/file_read.h"

#include "platform/board/board_path.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

char* FileRead_Whole(const char* path, FileReadState* state, std::size_t* len)
{
    *state = kFileMissing;
    if (len)
        *len = 0;
    if (!path)
        return nullptr;
    BoardPath real(path);
    std::FILE* f = real.ok() ? std::fopen(real.c_str(), "rbe") : nullptr;
    if (!f)
        return nullptr;
    *state = kFileUnreadable;
    // Only a regular file has a size to read by (a folder reports nonsense).
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        std::fclose(f);
        return nullptr;
    }
    std::size_t size = static_cast<std::size_t>(st.st_size);
    // The extra byte holds the NUL, so an empty file still gives a valid empty string.
    char* buf = static_cast<char*>(std::malloc(size + 1));
    if (!buf) {
        std::fclose(f);
        return nullptr;
    }
    std::size_t n = std::fread(buf, 1, size, f);
    buf[n] = '\0';
    std::fclose(f);
    *state = kFileRead;
    if (len)
        *len = n;
    return buf;
}
