/*
 * Passes each announcement to the matching function of one registered table. The Notify_ functions
 * all go through Call, which loads the table pointer once, so the null checks and the call use the
 * same table even if another thread registers a new one meanwhile.
 */
#include "fxcore/core/base/notify.h"

#include <atomic>

namespace {
std::atomic<const NotifyTable*> s_Table{nullptr};

template <typename F, typename... A>
void Call(F NotifyTable::* entry, A... args)
{
    const NotifyTable* t = s_Table.load(std::memory_order_acquire);
    if (t && t->*entry)
        (t->*entry)(args...);
}
}  // namespace

// Only the pointer is stored, so the table must outlive its use. The release store pairs with the
// acquire load in Call, which makes the table's contents visible to announcing threads.
void Notify_Register(const NotifyTable* table) { s_Table.store(table, std::memory_order_release); }

void Notify_PatchChanged(uint32_t patch) { Call(&NotifyTable::patchChanged, patch); }
void Notify_PatchSelected(uint32_t patch) { Call(&NotifyTable::patchSelected, patch); }
void Notify_PatchDump(uint32_t patch) { Call(&NotifyTable::patchDump, patch); }
void Notify_ParamChange(uint32_t module, uint32_t parameter, uint32_t value)
{
    Call(&NotifyTable::paramChange, module, parameter, value);
}
void Notify_DeviceId(const uint32_t* word) { Call(&NotifyTable::deviceId, word); }
void Notify_TunerResult(const void* reading) { Call(&NotifyTable::tunerResult, reading); }
void Notify_PanelNtf(uint32_t cmd, const void* data, uint32_t length)
{
    Call(&NotifyTable::panelNtf, cmd, data, length);
}
void Notify_WifiConnect(int32_t state, const char* ssid) { Call(&NotifyTable::wifiConnect, state, ssid); }
void Notify_CloudCredential(uint32_t present) { Call(&NotifyTable::cloudCredential, present); }
