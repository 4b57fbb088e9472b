#pragma once
// The one way up: what the engine, the chain and the network announce, and
// the link (a floor above them) sends on to the panel and over MIDI. The link
// registers its table at start-up; before that, and for an entry it leaves
// empty, an announcement does nothing. Each call runs the link's function on
// the caller's thread, before it returns.
#include <cstdint>

struct NotifyTable {
    void (*patchChanged)(uint32_t patch);   // a patch change asked to be announced
    void (*patchSelected)(uint32_t patch);  // the current patch was loaded again
    void (*patchDump)(uint32_t patch);      // the current patch's data changed
    void (*paramChange)(uint32_t module, uint32_t parameter, uint32_t value);
    void (*deviceId)(const uint32_t* word);  // the system-exclusive device id word
    void (*tunerResult)(const void* reading);
    void (*panelNtf)(uint32_t cmd, const void* data, uint32_t length);
    void (*wifiConnect)(int32_t state, const char* ssid);
    void (*cloudCredential)(uint32_t present);
};

// The table stays the caller's; null takes it away.
void Notify_Register(const NotifyTable* table);

void Notify_PatchChanged(uint32_t patch);
void Notify_PatchSelected(uint32_t patch);
void Notify_PatchDump(uint32_t patch);
void Notify_ParamChange(uint32_t module, uint32_t parameter, uint32_t value);
void Notify_DeviceId(const uint32_t* word);
void Notify_TunerResult(const void* reading);
void Notify_PanelNtf(uint32_t cmd, const void* data, uint32_t length);
void Notify_WifiConnect(int32_t state, const char* ssid);
void Notify_CloudCredential(uint32_t present);
