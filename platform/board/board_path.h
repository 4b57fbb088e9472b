#pragma once
// The instrument's absolute paths and external programs.
//
// Code that opens a file or runs a program passes the instrument's own path
// ("/usr/local/R382/...", "/etc/...", "/dev/...") or program name ("fw_setenv")
// here; nothing else builds such paths. On this computer they resolve under
// the board folder named by BOARD_ROOT and the tools folder named by BOARD_TOOLS.
#include <cstddef>

// Checks the mapping once at start. Returns 0, or -1 after printing why
// (a host build without a BOARD_ROOT other than "/").
int BoardPath_Init(void);

// Writes the real location of an instrument path into out. Relative paths are
// left as they are. Returns 0, or -1 when it does not fit.
int BoardPath_Map(const char* path, char* out, std::size_t size);

// Writes the location of an external program into out. Returns 0 or -1.
int BoardPath_Tool(const char* name, char* out, std::size_t size);

// The board folder ("" on the instrument, meaning "/").
const char* BoardPath_Root(void);

// Forgets the cached settings so the next call reads the environment again (tests).
void BoardPath_Reset(void);

// A mapped path held on the stack: fopen(BoardPath("/etc/x").c_str(), "r").
class BoardPath {
public:
    explicit BoardPath(const char* path) { ok_ = BoardPath_Map(path, buf_, sizeof buf_) == 0; }
    const char* c_str() const { return buf_; }
    bool ok() const { return ok_; }

private:
    char buf_[1024];
    bool ok_;
};
