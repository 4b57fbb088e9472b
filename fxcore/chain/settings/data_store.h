#pragma once
// The data-store writer: one thread, "DataStoreTsk", writes the patch files and
// the global settings file in the order the requests arrive, each by atomic
// replacement. Callers hand over a copy of the bytes.
#include <cstddef>
#include <cstdint>

enum DataStoreKind : uint32_t {
    kDataStorePatch = 0,    // UserData/Patch/PATCH%03d.kptc of the number (0..199)
    kDataStoreGlobal = 1,   // UserData/Global/global_pram.json
    kDataStoreBarrier = 3,  // writes nothing
};

// The folders, the mailbox and the thread; 0, or -1 when the writer cannot run.
// A second call only makes the folders.
int DataStore_Init(void);
// The three folders UserData, UserData/Patch and UserData/Global; 0 or -1.
int DataStore_MakeDirs(void);
// Queues a copy of the bytes; 0 when queued, -1 (no bytes, size 0, a patch number
// above 199, no memory, no writer).
int DataStore_StoreAsync(uint32_t kind, uint32_t number, const void* bytes, uint64_t size);
// As DataStore_StoreAsync, then waits: 0 when the file is in place, -1 when it
// was not written (the old file is then kept).
int DataStore_StoreSync(uint32_t kind, uint32_t number, const void* bytes, uint64_t size);
// Waits until everything queued before it has been handled: 0, or -1 when any
// write failed since the previous barrier (or the writer does not run).
int DataStore_WaitIdle(void);
// Reads exactly n bytes, repeating interrupted reads; 0, or -1 on an error or an early end.
int ReadFull(int fd, void* buf, std::size_t n);
