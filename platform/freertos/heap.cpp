// The kernel's fixed heap: first fit over a free list kept in address order,
// neighbours merged on free. Blocks are 8-byte aligned with an 8-byte header.
#include "platform/freertos/heap.h"
#include "platform/freertos/freertos.h"

#include <cstring>

namespace {

// Hands out memory from one static array. pvPortMalloc cuts a block from the free list and
// vPortFree returns it through Insert, both with the scheduler suspended so that no other task
// meets a half-changed list. The array is set up on first use, whenever s_End is null, which is
// also how Heap_Reset starts it afresh.
struct Block {
    Block* next;   // free list only
    uint32_t size; // whole block, header included
};

constexpr size_t kAlign = 8;
constexpr size_t kHeader = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);
// Kept in the top bit of size while a block is handed out, so real sizes must stay below 2 GB.
constexpr uint32_t kUsedBit = 0x80000000u;

alignas(kAlign) uint8_t s_Heap[configTOTAL_HEAP_SIZE];
Block s_Start;
Block* s_End = nullptr;
size_t s_Free = 0;
size_t s_MinFree = 0;

void Init(void)
{
    uint8_t* base = s_Heap;
    const size_t total = sizeof s_Heap - kHeader;
    s_End = reinterpret_cast<Block*>(base + total);
    s_End->size = 0;
    s_End->next = nullptr;
    Block* first = reinterpret_cast<Block*>(base);
    first->size = static_cast<uint32_t>(total);
    first->next = s_End;
    s_Start.next = first;
    s_Start.size = 0;
    s_Free = s_MinFree = first->size;
}

void Insert(Block* b)
{
    Block* it = &s_Start;
    // s_End has the highest address of all blocks, so it ends this walk without a null test.
    while (it->next < b)
        it = it->next;
    uint8_t* p = reinterpret_cast<uint8_t*>(it);
    if (it != &s_Start && p + it->size == reinterpret_cast<uint8_t*>(b)) {
        it->size += b->size;
        b = it;
    }
    p = reinterpret_cast<uint8_t*>(b);
    if (it->next != s_End && p + b->size == reinterpret_cast<uint8_t*>(it->next)) {
        b->size += it->next->size;
        b->next = it->next->next;
    } else {
        b->next = it->next;
    }
    // After a merge into the lower neighbour b and it are the same block, and linking them would
    // make a loop.
    if (it != b)
        it->next = b;
}

}  // namespace

void* pvPortMalloc(size_t size)
{
    vTaskSuspendAll();
    if (!s_End)
        Init();
    void* out = nullptr;
    if (size > 0 && size < 0x7FFFFFF0u) {
        // With a 16-byte header, a request for 20 bytes becomes 43 rounded down to 40.
        size_t want = (size + kHeader + kAlign - 1) & ~(kAlign - 1);
        Block* prev = &s_Start;
        Block* b = s_Start.next;
        while (b != s_End && b->size < want) {
            prev = b;
            b = b->next;
        }
        if (b != s_End) {
            prev->next = b->next;
            // A smaller remainder stays with the block, and s_Free drops by the whole block.
            if (b->size - want > 2 * kHeader) {
                Block* rest = reinterpret_cast<Block*>(reinterpret_cast<uint8_t*>(b) + want);
                rest->size = static_cast<uint32_t>(b->size - want);
                b->size = static_cast<uint32_t>(want);
                Insert(rest);
            }
            s_Free -= b->size;
            if (s_Free < s_MinFree)
                s_MinFree = s_Free;
            b->size |= kUsedBit;
            b->next = nullptr;
            out = reinterpret_cast<uint8_t*>(b) + kHeader;
        }
    }
    (void)xTaskResumeAll();
    return out;
}

void vPortFree(void* p)
{
    if (!p)
        return;
    Block* b = reinterpret_cast<Block*>(static_cast<uint8_t*>(p) - kHeader);
    configASSERT(b->size & kUsedBit);
    vTaskSuspendAll();
    b->size &= ~kUsedBit;
    s_Free += b->size;
    Insert(b);
    (void)xTaskResumeAll();
}

size_t xPortGetFreeHeapSize(void)
{
    if (!s_End)
        Init();
    return s_Free;
}

size_t xPortGetMinimumEverFreeHeapSize(void)
{
    if (!s_End)
        Init();
    return s_MinFree;
}

void Heap_Reset(void)
{
    std::memset(s_Heap, 0, sizeof s_Heap);
    s_End = nullptr;
}
