#pragma once
// Factory presets: /usr/share/R382/preset_data/patch/PATCH%03d.kptc copied into
// the user's patch folder.
#include <cstdint>

// Copies the preset of every patch number whose user file is missing; the
// number restored.
int32_t PresetPatch_Restore(void);
// Copies all 200 presets over the user's files; the number skipped.
int32_t PresetPatch_LoadAll(void);
