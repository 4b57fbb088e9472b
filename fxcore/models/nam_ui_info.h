#pragma once
// The NAM UI info file (nam_data/nam_ui_info.json): what the NAM unit's
// parameters look like, read once per forget.
// The file's text, or the built-in default when it is missing, empty or too big.
const char* NamUiInfo_Load(void);
// The next load reads the file again (called by the NAM list reload).
void NamUiInfo_Forget(void);
