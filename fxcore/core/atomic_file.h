#pragma once
// Atomic file replacement: write "<path>.tmp", flush and fsync it, rename it over
// the path, fsync the directory. A power loss leaves the old or the new file.
// The path is the instrument's own; it is opened through BoardPath.
#include <cstddef>

enum AtomicFileStage {
    kAtomicOk = 0,
    kAtomicTooLong,  // the temporary name or the directory does not fit in 511 characters
    kAtomicOpen,
    kAtomicWrite,    // write, flush or fsync
    kAtomicClose,
    kAtomicRename,
};

// Writes len bytes of data (the temporary file is created with mode 0644).
// Returns the stage that failed (kAtomicOk on success); *err gets errno when not null.
// On failure the temporary file is removed and the old file is untouched.
AtomicFileStage AtomicFile_Replace(const char* path, const void* data, std::size_t len, int* err);
