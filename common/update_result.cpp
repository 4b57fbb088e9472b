/*
 * Formats an update result word as hexadecimal text and stores it in the U-Boot environment by
 * running fw_setenv.
 */
#include "common/update_result.h"

#include "platform/board/board_tool.h"

#include <cstdio>

UpdateResultText UpdateResult_Format(uint32_t value)
{
    UpdateResultText t;
    std::snprintf(t.text, sizeof t.text, "0x%08X", value);
    return t;
}

int UpdateResult_Store(uint32_t value)
{
    UpdateResultText t = UpdateResult_Format(value);
    const char* argv[] = {"fw_setenv", "update_result", t.text, nullptr};
    return BoardTool_Run(argv);
}
