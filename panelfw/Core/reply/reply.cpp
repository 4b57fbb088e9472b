/*
 * Checks and decodes the messages that the handlers receive, and shows their popups. A handler
 * calls Reply_Ok with the size it needs first, because Reply_Word reads at its index without
 * checking the length. Text is bounded by the message, the field and the output buffer at once.
 */
#include "panelfw/Core/reply/reply.h"

#include <cstring>

namespace {

constexpr uint32_t kRight = 1;

}  // namespace

bool Reply_Ok(const IpcMsgRef* r, uint32_t minimum)
{
    // The status counts only for responses, so a notification passes with whatever its status
    // field holds.
    return r && (minimum == 0 || (r->payload && r->length >= minimum)) && (r->kind != RES || (r->status & 0xFFFF) == 0);
}

uint32_t Reply_Status(const IpcMsgRef* r)
{
    return r->kind == RES ? (r->status & 0xFFFF) : 0;
}

uint32_t Reply_Word(const IpcMsgRef* r, uint32_t i)
{
    return IpcMessage_ReadU32(r->payload + 4 * i);
}

void Reply_Text(const IpcMsgRef* r, uint32_t off, uint32_t n, char* out, uint32_t size, bool trim)
{
    uint32_t len = 0;
    // One byte of out is kept for the NUL: a 33-byte buffer takes at most 32 characters.
    while (off + len < r->length && len < n && len + 1 < size && r->payload[off + len])
        len++;
    std::memcpy(out, r->payload + off, len);
    out[len] = 0;
    while (trim && len > 0 && out[len - 1] == ' ')
        out[--len] = 0;
}

void Reply_Popup(const char* title, const char* text, const PopupButton* buttons, uint32_t count)
{
    GuiLock_Call([=] { Ui_ShowPopup(0, kRight, title, text, buttons, count, 1); });
}
