#pragma once
// Size of the kernel's fixed heap (task stacks, queues, the firmware's
// allocations). The portable test images use a smaller one.
#ifndef configTOTAL_HEAP_SIZE
#define configTOTAL_HEAP_SIZE (3u * 1024u * 1024u)
#endif
// Forgets every allocation (the simulation's restart).
void Heap_Reset(void);
