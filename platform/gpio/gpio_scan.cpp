// The chips under /dev, whatever the back end.
#include "platform/board/board_path.h"
#include "platform/gpio/gpio_port.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>

// Walks the board's device folder and lends each chip that opens to fn, in whatever order the
// directory yields. The chip pointer is dead once fn returns. If the folder cannot be opened, fn
// is not called at all.
void GpioChip_ForEach(void (*fn)(GpioChip* chip, void* ctx), void* ctx)
{
    BoardPath dev("/dev");
    DIR* d = dev.ok() ? opendir(dev.c_str()) : nullptr;
    if (!d)
        return;
    while (struct dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, "gpiochip", 8) != 0)
            continue;
        char path[300];
        // Builds the device path, not the board's real one, because GpioChip_Open does that
        // mapping itself.
        std::snprintf(path, sizeof path, "/dev/%s", e->d_name);
        GpioChip* chip = GpioChip_Open(path);
        if (!chip)
            continue;
        fn(chip, ctx);
        GpioChip_Close(chip);
    }
    closedir(d);
}
