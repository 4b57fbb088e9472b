// Register access of the panel firmware on qemu's board: the core's own
// registers (0xE0000000 up) are accessed, a block a model registered goes to
// the model, and every other register of the panel board is a plain word that
// keeps what was last written (0 until then).
#include "platform/freertos/cmsis.h"

#include <cstddef>

namespace {

constexpr uintptr_t kCoreSpace = 0xE0000000u;
constexpr int kMaxModels = 8;
constexpr uint32_t kWords = 2048;  // power of two

struct Model {
    uintptr_t base;
    uint32_t size;
    RegReadFn read;
    RegWriteFn write;
    void* ctx;
};

struct Word {
    uintptr_t address;
    uint32_t value;
};

Model s_Models[kMaxModels];
int s_ModelCount = 0;
Word s_Words[kWords];
RegTapFn s_Tap = nullptr;

const Model* Find(uintptr_t a)
{
    for (int i = 0; i < s_ModelCount; i++) {
        if (a >= s_Models[i].base && a - s_Models[i].base < s_Models[i].size)
            return &s_Models[i];
    }
    return nullptr;
}

Word* Slot(uintptr_t a, bool make)
{
    uint32_t h = static_cast<uint32_t>((a >> 2) * 2654435761u) & (kWords - 1);
    for (uint32_t n = 0; n < kWords; n++, h = (h + 1) & (kWords - 1)) {
        if (s_Words[h].address == a)
            return &s_Words[h];
        if (s_Words[h].address == 0) {
            if (!make)
                return nullptr;
            s_Words[h].address = a;
            return &s_Words[h];
        }
    }
    return nullptr;
}

}  // namespace

uint32_t Reg_Read32(uintptr_t address)
{
    if (address >= kCoreSpace)
        return *reinterpret_cast<volatile uint32_t*>(address);
    if (const Model* m = Find(address))
        return m->read ? m->read(m->ctx, address - m->base) : 0;
    const Word* w = Slot(address, false);
    return w ? w->value : 0;
}

void Reg_Write32(uintptr_t address, uint32_t value)
{
    if (address >= kCoreSpace) {
        *reinterpret_cast<volatile uint32_t*>(address) = value;
        return;
    }
    if (s_Tap)
        s_Tap(address, value);
    if (const Model* m = Find(address)) {
        if (m->write)
            m->write(m->ctx, address - m->base, value);
        return;
    }
    if (Word* w = Slot(address, true))
        w->value = value;
}

int Reg_AddModel(uintptr_t base, uint32_t size, RegReadFn read, RegWriteFn write, void* ctx)
{
    if (s_ModelCount >= kMaxModels)
        return -1;
    s_Models[s_ModelCount++] = Model{base, size, read, write, ctx};
    return 0;
}

void Reg_SetWriteTap(RegTapFn tap)
{
    s_Tap = tap;
}
