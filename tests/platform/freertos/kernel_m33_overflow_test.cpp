// A task that runs past the end of its stack stops the firmware with the
// stack overflow named (the test passes on that line).
#include "platform/freertos/freertos.h"
#include "platform/m33_qemu/semihost.h"

#include <cstdio>

namespace {

int Deep(int n)
{
    volatile char pad[64];
    pad[0] = static_cast<char>(n);
    return n == 0 ? pad[0] : Deep(n - 1) + pad[0];
}

void Greedy(void*)
{
    const int r = Deep(1000);  // 1000 frames of 64 bytes and more: far past 512 words
    std::printf("survived %d\n", r);
    Semihost_Exit(1);
}

}  // namespace

int main(void)
{
    xTaskCreate(Greedy, "Greedy", 512, nullptr, 5, nullptr);
    vTaskStartScheduler();
    return 1;
}
