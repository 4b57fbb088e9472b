#pragma once
// Cached loader of the NAM and IR UI info files (shared by NamUiInfo_ and IrUiInfo_).
#include "fxcore/models/model_lib.h"

// The file's text (at most 2047 bytes), or the library's built-in default.
const char* UiInfo_Load(ModelLib lib);
void UiInfo_Forget(ModelLib lib);
const char* UiInfo_Default(ModelLib lib);
const char* UiInfo_Path(ModelLib lib);
