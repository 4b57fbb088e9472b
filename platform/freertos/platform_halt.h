#pragma once
// The firmware's endless-loop stop: logs "[Halt] <where>" and parks the
// caller for good (in a handler: the whole core). On this computer the board's
// "state" command then answers "halted".
[[noreturn]] void Platform_Halt(const char* where);
