// Patch names.
#include "fxcore/chain/patch/patch_name.h"
#include "fxcore/core/base/notify.h"

#include "fxcore/chain/patch/patch_data.h"

#include <cstring>

// Edits the name of the current patch one character at a time, letting only the 73 listed
// characters through and reporting each written position to the editors on request.
static const char kNameChars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 !%&'+,-.=_";
static_assert(sizeof kNameChars - 1 == 73);

// The editor link reports a name character as parameter 95.
static constexpr uint32_t kNameParamId = 95;

uint32_t PatchName_IsValidChar(char c)
{
    if (c == '\0')
        return 0;
    return std::memchr(kNameChars, c, sizeof kNameChars - 1) != nullptr ? 1u : 0u;
}

void PatchName_Sanitize(char* buf)
{
    if (!buf)
        return;
    // Zero bytes also count as outside the set, so AB followed by zeros becomes AB and 26 spaces.
    for (uint32_t i = 0; i < kPatchNameLen; ++i)
        if (!PatchName_IsValidChar(buf[i]))
            buf[i] = ' ';
    std::memset(buf + kPatchNameLen, 0, 33 - kPatchNameLen);
}

void PatchName_SetChar(uint32_t pos, char c, uint32_t notify)
{
    if (pos > 31 || !PatchName_IsValidChar(c))
        return;
    g_CurPatch.name[pos] = c;
    if (notify)
        Notify_ParamChange(kNameParamId, pos, static_cast<uint8_t>(c));
}

void PatchName_SetAll(char* buf, uint32_t notify)
{
    if (!buf)
        return;
    PatchName_Sanitize(buf);
    // Bytes 28..31 are zero after the call above, so they are skipped and the current name keeps
    // its own there.
    for (uint32_t i = 0; i < 32; ++i) {
        if (!PatchName_IsValidChar(buf[i]))
            continue;
        g_CurPatch.name[i] = buf[i];
        if (notify)
            Notify_ParamChange(kNameParamId, i, static_cast<uint8_t>(buf[i]));
    }
}
