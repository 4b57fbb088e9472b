#pragma once
// The board's control commands: one table for PanelSim_Command and the
// board's socket run/panelfw.ctl. A command is one line of words; its answer
// is one line beginning "ok" or "err". Models add their own commands.
#include <string>
#include <vector>

// Runs on the run token; writes the answer's text after "ok "/"err ".
// Returns 0 (ok) or -1 (err).
typedef int (*PanelCmdFn)(const std::vector<std::string>& args, std::string* answer);

int PanelCmd_Register(const char* name, PanelCmdFn fn, const char* usage);
// Runs one line. Returns 0 or -1; *answer holds the whole answer line.
int PanelCmd_Run(const std::string& line, std::string* answer);
void PanelCmd_RegisterBoard(void);
