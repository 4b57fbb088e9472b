#pragma once
// Recording stand-ins for what the debug console calls and that is not built
// yet. Each records its call ("name(args)") and leaves this file when its own
// module lands:
#include <cstddef>
#include <cstdint>

// Tests: appends a line to the record; takes (and clears) the record.
void ConsoleStandin_Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::size_t ConsoleStandin_Take(char* out, std::size_t size);
