#pragma once
// The IR UI info file (ir_data/ir_ui_info.json): what the IR unit's
// parameters look like, read once per forget.
// The file's text, or the built-in default when it is missing, empty or too big.
const char* IrUiInfo_Load(void);
// The next load reads the file again (called by the IR list reload).
void IrUiInfo_Forget(void);
