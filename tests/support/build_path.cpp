/*
 * Joins rel to the checkout folder and stores each distinct result once, so equal paths share one
 * pointer.
 */
#include "support/build_path.h"

#include <deque>
#include <mutex>
#include <string>

const char* FxBuildPath(const char* rel)
{
    static std::mutex lock;
    static std::deque<std::string> paths;  // a deque keeps what it handed out in place
    std::string p = FX_CHECKOUT_DIR;
    if (rel[0] && std::string(rel) != ".")
        p += std::string("/") + rel;
    // Covers search and insertion together, so two threads cannot add the same path.
    std::lock_guard<std::mutex> g(lock);
    for (const std::string& known : paths)
        if (known == p)
            return known.c_str();
    return paths.emplace_back(std::move(p)).c_str();
}
