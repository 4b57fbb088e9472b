// The MIDI device identity and the MIDI side's locks.
#include "fxcore/link/midi/midi_device_id.h"

#include "common/kos.h"
#include "fxcore/chain/settings/unique_data.h"
#include "fxcore/link/midi/midi_notify.h"

#include <mutex>

namespace {
uint32_t s_DeviceId = 0;  // written and read whole (atomic builtins)
sem_t s_SendLock;
sem_t s_TickLock;
std::once_flag s_LocksMade;

void s_MakeLocks()
{
    // The lock getters can run before MidiDeviceIdInit, so whichever caller comes first creates
    // both semaphores. Creating them again would reset a count that a holder has already taken.
    std::call_once(s_LocksMade, [] {
        SemCreate(&s_SendLock, 1);
        SemCreate(&s_TickLock, 1);
    });
}

void s_Store(uint32_t word)
{
    __atomic_store_n(&s_DeviceId, word, __ATOMIC_RELEASE);
}
}  // namespace

void MidiDeviceIdInit(void)
{
    s_MakeLocks();
    s_Store(*UniqueData_SysExIdRef());
    MidiNotify_QueueClearCounters();
}

void MidiDeviceIdSet(const uint32_t* word)
{
    // A null pointer leaves the current id unchanged.
    if (word)
        s_Store(*word);
}

uint32_t MidiDeviceIdGet(void)
{
    return __atomic_load_n(&s_DeviceId, __ATOMIC_ACQUIRE);
}

const uint32_t* MidiDeviceIdRef(void)
{
    // The pointer stays valid for the whole run and shows ids set later.
    return &s_DeviceId;
}

sem_t* MidiDeviceId_SendLock(void)
{
    s_MakeLocks();
    return &s_SendLock;
}

sem_t* MidiDeviceId_TickLock(void)
{
    s_MakeLocks();
    return &s_TickLock;
}
