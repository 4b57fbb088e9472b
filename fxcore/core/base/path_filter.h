#pragma once
// The data-tree path filter: what a client outside fxcore (the panel's file
// transfer, a signal URL from an editor) may name. Paths are instrument paths;
// the resolved path is the real location (under the board folder on this computer).
#include <cstddef>

constexpr std::size_t kPathFilterMax = 4096;

// Why a path was refused.
enum PathFilterDenial : int {
    kPathFilterAllowed = 0,
    kPathFilterBadPath = 1,  // not a clean path under /usr/local/R382/, or it does not resolve inside
    kPathFilterHidden = 2,   // inside, but in an area that this access may not reach
};

// 1 when allowed, with the resolved absolute path (at most 4095 characters) in
// resolved; else 0. mustExist resolves the whole path (symbolic links
// followed); otherwise only the folder, and the final name is kept as given.
// denied (may be null) tells the caller why, so it can log its own line.
int PathFilter_Check(const char* path, int mustExist, int forWrite, char resolved[kPathFilterMax],
                     PathFilterDenial* denied);
