#pragma once
// Atomic file replacement: write "<path>.tmp", flush and fsync it, rename it over
// the path, fsync the directory. A power loss leaves the old or the new file.
// The path is the instrument's own; it is opened through BoardPath.
#include <cstddef>
#include <sys/types.h>

enum AtomicFileStage {
    kAtomicOk = 0,
    kAtomicTooLong,  // the temporary name or the directory does not fit in 511 characters
    kAtomicOpen,
    kAtomicWrite,    // write, flush or fsync
    kAtomicClose,
    kAtomicRename,
};

// Writes len bytes of data. The new file gets exactly mode (0644 unless given,
// 0600 for secrets), whatever the umask or an earlier file had.
// Returns the stage that failed (kAtomicOk on success); *err gets errno when not null.
// On failure the temporary file is removed and the old file is untouched.
AtomicFileStage AtomicFile_Replace(const char* path, const void* data, std::size_t len, int* err,
                                   mode_t mode = 0644);
