#pragma once
// The empty patch: a template image built once, stored as a patch number or
// applied as the current patch.
#include <cstdint>

struct PatchData;
struct PatchImage;

// Builds the template (once; later calls keep it).
void EmptyPatch_Init(void);
// The template, built on first use.
const PatchImage* EmptyPatch_GetTemplate(void);
// Fills a record with the empty patch.
void EmptyPatch_Fill(PatchData* out);
// Stores an empty patch as number n and waits for it; 0 or -1.
int32_t EmptyPatch_Make(uint32_t n);
// Makes the current patch the empty patch without storing it.
void EmptyPatch_Apply(void);
