// GPIO through libgpiod 1.6. A 1.6 line belongs to its chip handle, so a chip
// that still has requested lines stays open until the last one is released.
#include "platform/gpio/gpio_port.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <gpiod.h>
#include <new>

// Wraps libgpiod chips and lines so that a chip may be closed before or after its lines are
// released. Each successful request raises the chip's line count and each release lowers it, and
// s_Unref frees the chip once it is closed and has no lines. The count has no lock, so calls on
// one chip and its lines must not overlap.
struct GpioChip {
    gpiod_chip* chip;
    int lines;    // lines requested and not released
    bool closed;  // GpioChip_Close was called
};

struct GpioLine {
    GpioChip* owner;
    gpiod_line* line;
};

// Called after closed is set or lines drops, so whichever comes last frees the chip. With one line
// held, closing finds lines at 1 and does nothing; the release brings it to 0 and frees. The
// caller must not touch chip afterwards.
static void s_Unref(GpioChip* chip)
{
    if (chip->closed && chip->lines == 0) {
        gpiod_chip_close(chip->chip);
        delete chip;
    }
}

GpioChip* GpioChip_Open(const char* path)
{
    BoardPath real(path);
    if (!real.ok()) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    gpiod_chip* c = gpiod_chip_open(real.c_str());
    if (!c)
        return nullptr;
    GpioChip* chip = new (std::nothrow) GpioChip{c, 0, false};
    if (!chip) {
        // Nothing owns the handle yet. errno is set after the close so that the close cannot
        // overwrite it.
        gpiod_chip_close(c);
        errno = ENOMEM;
    }
    return chip;
}

const char* GpioChip_Label(const GpioChip* chip)
{
    const char* label = chip ? gpiod_chip_label(chip->chip) : nullptr;
    return label ? label : "";
}

static GpioLine* s_Request(GpioChip* chip, unsigned offset, const char* consumer, bool output, int level)
{
    if (!chip) {
        errno = EINVAL;
        return nullptr;
    }
    gpiod_line* l = gpiod_chip_get_line(chip->chip, offset);
    if (!l)
        return nullptr;
    // The starting level goes in with the request, so an output has no moment at some other level.
    int rc = output ? gpiod_line_request_output(l, consumer, level ? 1 : 0)
                    : gpiod_line_request_input_flags(l, consumer, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP);
    if (rc != 0)
        return nullptr;
    GpioLine* line = new (std::nothrow) GpioLine{chip, l};
    if (!line) {
        // Without a GpioLine nobody could release the line later, and it would stay requested.
        gpiod_line_release(l);
        errno = ENOMEM;
        return nullptr;
    }
    ++chip->lines;
    return line;
}

GpioLine* GpioChip_RequestOutput(GpioChip* chip, unsigned offset, const char* consumer, int level)
{
    return s_Request(chip, offset, consumer, true, level);
}

GpioLine* GpioChip_RequestInputPullUp(GpioChip* chip, unsigned offset, const char* consumer)
{
    return s_Request(chip, offset, consumer, false, 0);
}

void GpioChip_Close(GpioChip* chip)
{
    if (!chip)
        return;
    chip->closed = true;
    s_Unref(chip);
}

int GpioLine_Set(GpioLine* line, int level)
{
    if (!line) {
        errno = EINVAL;
        return -1;
    }
    return gpiod_line_set_value(line->line, level ? 1 : 0) == 0 ? 0 : -1;
}

int GpioLine_Get(GpioLine* line)
{
    if (!line) {
        errno = EINVAL;
        return -1;
    }
    int v = gpiod_line_get_value(line->line);
    return v < 0 ? -1 : (v ? 1 : 0);
}

void GpioLine_Release(GpioLine* line)
{
    if (!line)
        return;
    // The line goes back before s_Unref runs, because closing the chip would end the line handle
    // too.
    gpiod_line_release(line->line);
    // Kept aside because the line is deleted before the chip's count is lowered.
    GpioChip* owner = line->owner;
    delete line;
    --owner->lines;
    s_Unref(owner);
}
