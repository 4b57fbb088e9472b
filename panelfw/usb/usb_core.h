#pragma once
// The device core: the stack's two tasks, one transfer slot per endpoint in
// use with asynchronous read, write and abort, the control pipe, and the
// registry of class handler groups.
#include "panelfw/usb/usb_hw.h"

#include <cstdint>

// Callback of a request: code 3 read, 4 write; status 0, -30113, -30106.
typedef void (*UsbCoreCallback)(uint32_t code, int32_t status, int32_t ep, uintptr_t info);

struct UsbTransferRequest {
    uint32_t noZlp;
    int32_t remaining;
    uint32_t total;
    uint8_t* buffer;
    uint32_t counting;
    uint32_t readKind;
    int32_t waitMode;  // -2: do not wait (the only mode)
    UsbCoreCallback callback;
    uintptr_t argument;
};

// What a counting read's callback receives (its info is this record's address).
struct UsbReadResult {
    uintptr_t argument;
    uint32_t received;
};

struct UsbTransferSlot {
    int32_t endpoint;  // -2 free
    uint8_t pending;   // 0 idle, 3 read, 4 write
    UsbTransferRequest request;
    UsbReadResult result;
};

struct UsbCoreMessage {
    uint32_t unused;
    uint32_t code;
    int32_t parameter;
};

// Class handler table: event hook, request handler, endpoint-configured hook.
struct UsbClassHandlers {
    int32_t (*event)(uint32_t code, uint32_t value);
    int32_t (*request)(uint32_t typeBits, const UsbSetup* setup);
    int32_t (*endpointConfigured)(int32_t ep, uint8_t attributes, uint32_t maxPacket);
};
enum : uint8_t { kUsbGroupAudio = 5, kUsbGroupMidi = 6, kUsbGroupState = 8 };
// Event hook codes.
enum : uint32_t { kUsbHookSession = 0, kUsbHookActivity = 1, kUsbHookBusReset = 2, kUsbHookConfigured = 3 };

// Device-state kinds the state callback receives.
enum : uint32_t { kUsbStateSession = 1, kUsbStateActivity = 2, kUsbStateConfigured = 3, kUsbStateBusReset = 4 };
typedef void (*UsbDeviceStateCallback)(uint32_t kind, uint32_t unused, const uint32_t* value);

constexpr uint32_t kUsbSlots = 7;
constexpr int32_t kUsbNoWait = -2;

// Life cycle.
int32_t UsbCore_Reset(void);
int32_t UsbCore_Start(void);
int32_t UsbCore_Stop(void);
int32_t UsbCore_Shutdown(void);

// Requests (asynchronous: -30109 when under way).
int32_t UsbCore_Read(int32_t ep, uint8_t* buffer, uint32_t length, uint32_t* count, int32_t wait,
                     UsbCoreCallback callback, uintptr_t argument);
int32_t UsbCore_ReadExact(int32_t ep, uint8_t* buffer, uint32_t length, int32_t wait, UsbCoreCallback callback,
                          uintptr_t argument);
int32_t UsbCore_Write(int32_t ep, const uint8_t* buffer, uint32_t length, uint32_t noZlp, int32_t wait,
                      UsbCoreCallback callback, uintptr_t argument);
int32_t UsbCore_Abort(int32_t ep);
int32_t UsbCore_Post(uint32_t code, int32_t parameter, const UsbTransferRequest* request);

// Endpoint binding.
int32_t UsbCore_BindEndpoint(int32_t ep);
int32_t UsbCore_UnbindEndpoint(int32_t ep);

// Registry.
int32_t UsbCore_RegisterGroup(uint8_t kind, const UsbClassHandlers* table);
int32_t UsbCore_GetGroupTables(const UsbClassHandlers* const** list);
int32_t UsbCore_FindGroup(int32_t* index, uint32_t kind, uint32_t number);
int32_t UsbCore_SetStateCallback(UsbDeviceStateCallback callback);

// Control pipe stages.
struct UsbStatusStage {
    uint32_t direction;  // 0x80 zero-length write, 0 zero-length read
    UsbCoreCallback callback;
    uintptr_t argument;
};
int32_t UsbCore_StatusStage(uint32_t direction, UsbCoreCallback callback, uintptr_t argument);
// A data stage's callback: starts the status stage its UsbStatusStage describes.
void UsbCore_StatusAfterData(uint32_t code, int32_t status, int32_t ep, uintptr_t info);

// Every registered group's event hook.
void UsbCore_NotifyGroups(uint32_t code, uint32_t value);
// The endpoint-configured hook of the group that owns ep, when there is one.
void UsbCore_EndpointConfigured(int32_t ep, uint8_t attributes, uint32_t maxPacket);

// Tests: the slot of ep (null when none) and the task handles.
const UsbTransferSlot* UsbCore_SlotOf(int32_t ep);
bool UsbCore_IsStarted(void);
