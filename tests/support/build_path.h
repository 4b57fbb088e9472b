#pragma once
// Paths of this checkout and its build folder for tests. The build gives each
// one relative to the checkout (fx_path_definitions), so object files hold no
// absolute path and the compiler cache serves every clone of the tree.
//   FX_CODEC_PLUGIN  ->  FxBuildPath("build/lib/libasound_module_pcm_r382sim.so")

// The checkout's folder joined with rel ("" or "." for the folder itself).
// The text lives as long as the process.
const char* FxBuildPath(const char* rel);
