#pragma once
// What a piece of code prints on stdout.
#include "support/stdout_of.h"

inline std::string Captured(const std::function<void()>& fn)
{
    return StdoutOf(fn);
}
