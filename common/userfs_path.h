#pragma once
// User files below /usr/local: where an update may write one. The folder of a
// target is judged before anything is made (its longest existing ancestor
// resolved with links followed, the missing parts appended), made one level at
// a time without a shell, and judged again; the data goes to a staging file
// made new in that folder (never through a link) and is renamed over the
// target only when the caller commits it.
#include <cstddef>

enum class UserfsPathStatus {
    kOk,
    kInvalid,      // no target, or ".." in it
    kOutOfScope,   // the folder resolves outside /usr/local
    kNoDirectory,  // the folder could not be made or resolved
};

// target: the instrument path of the file ("/usr/local/R382/a.txt").
// resolved gets the folder as resolved (an instrument path), for log lines.
UserfsPathStatus UserfsPath_PrepareDir(const char* target, char* resolved, std::size_t size);

// A staging file for target in its prepared folder: made exclusively, mode
// 0644. Returns the open descriptor and the staging file's real path, or -1.
int UserfsPath_OpenStaging(const char* target, char* staging, std::size_t size);
// Renames the staging file over the target (a link at the target is replaced,
// not followed). 0 or -1.
int UserfsPath_Commit(const char* staging, const char* target);
