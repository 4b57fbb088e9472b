#pragma once
// The Bluetooth host: the controller's serial transport and packet writer, the
// local name and the stored bonds, and the host's side of the Bluetooth audio feed.
#include <cstddef>
#include <cstdint>

// --- Serial transport (WICED HCI and the boot loader's HCI) ---

// The chip's enable line (board output 2).
void BleTask_ChipPower(int on);
// Opens "/dev/ttySTM2" raw, 115200 bit/s, 8N1, RTS/CTS. The descriptor, or -1.
int BleTask_UartOpen(void);
// Writes all bytes (waits up to 200 ms for a blocked port). 0 or -1.
int BleTask_UartWrite(int fd, const void* data, std::size_t length);
// One WICED packet {0x19, code, group, u16 length, payload} under the write lock. 0 or -1.
int BleTask_SendCommand(int fd, uint8_t group, uint8_t code, const void* payload, std::size_t length);
// A boot-loader command packet (0x01, opcode, length, parameters) and its
// command-complete. 0 for status 0, -1 otherwise.
int BleTask_HciCommandWait(int fd, const uint8_t* packet, std::size_t length);
// Sets 3000000 or 115200 bit/s keeping RTS/CTS, then flushes. 0 or -1.
int BleTask_UartSetSpeed(int fd, int speed);
// Powers the chip, resets it into its boot loader (3 Mbit/s, else 115200) and
// sends every record of the patch file. 0 with the open port in
// *descriptor_out (closed when that is null), 1 on failure.
int BleTask_DownloadFirmware(int* descriptor_out);
// Waits up to 2500 ms for the application's two device-started events.
void BleTask_WaitDeviceStarted(int fd);
// The run flag that every blocking loop of the host polls, and the open port.
void BleTask_SetRunFlag(int on);
int BleTask_RunFlag(void);
int BleTask_PortFd(void);
void BleTask_SetPortFd(int fd);
// The download phase has ended (set once, never cleared).
int BleTask_IsChipReady(void);

// --- Task ---

// Creates "BleTsk" (after waiting, bounded, for a task abandoned by a stop). 0 or -1.
int BleTask_Start(void);
// Ends the task (waits up to 2 s), stops the audio capture, powers the chip off. 0.
int BleTask_Stop(void);
int BleTask_IsLeConnected(void);
unsigned BleTask_PairingStateGet(void);
void BleTask_StatusGet(unsigned* state, unsigned* audio, unsigned* control);
void BleTask_StatusUpdate(void);
void BleTask_SetVisibility(int fd, int open);
// The port is open, no A2DP device is connected and the last one is paged again.
int BleTask_IsAutoReconnecting(void);
void BleTask_A2dpDisconnect(int fd, unsigned handle);
// Pairing mode on (visible, the connected device let go) and off. 0, or -1 with the port closed.
int BleTask_PairingStart(void);
int BleTask_PairingCancel(void);
int BleTask_Advertise(int fd, int enable);
// Reads the chip's packets until the run flag clears.
void BleTask_RxLoop(int fd);
void BleTask_SetOnResultCallback(void (*fn)(int started));
void BleTask_SetPairedCallback(void (*fn)(void));
void BleTask_SetPairingStateCallback(void (*fn)(int pairing));
void BleTask_SetStatusCallback(void (*fn)(unsigned state, unsigned audio, unsigned control));

// --- Local name ---

// The default name when none is stored.
constexpr char kBleDefaultName[] = "MARVIT";
// Copies at most 31 bytes and drops a last UTF-8 character that was cut.
void BleTask_LocalNameSetBuffer(const char* text);
void BleTask_LocalNameLoad(void);
const char* BleTask_LocalNameGet(void);
// -1 for a null or empty text; 0 otherwise (even when the file could not be written).
int BleTask_LocalNameSave(const char* text);
void BleTask_LocalNameReset(void);

// --- Bonds under /usr/local/R382/UserData/Ble ---

constexpr int kBleMaxBonds = 32;
// Ids of the "ble_nvram_%04X.dat" files (1..65535), at most 32; returns the count.
int BleTask_BondList(uint16_t ids[kBleMaxBonds]);
// The bond id whose file holds bda (least significant byte first), or 0.
uint16_t BleTask_BondFindByAddress(const uint8_t bda[6]);
// Makes id the most recently used and rewrites "bond_order.txt" (not when already first).
void BleTask_BondOrderTouch(uint16_t id);
// Reads "bond_order.txt" into the order (at most 32 ids).
void BleTask_BondOrderLoad(void);
// The order, most recent first; returns the count.
int BleTask_BondOrderGet(uint16_t ids[kBleMaxBonds]);
// Deletes the least recently used bond but keep (0: none), the connected and the last device's. 1 or 0.
int BleTask_BondDeleteOldest(uint16_t keep);
// Pushes every stored bond into the chip (nothing with the port closed).
void BleTask_BondsPush(void);
// Forgets the last device, the order and every bond file.
void BleTask_BondsClear(void);
// The last A2DP device (least significant byte first): loads "last_device.bda",
// migrating "last_phone.bda". 1 when one is known.
int BleTask_LastDeviceLoad(void);
int BleTask_LastDeviceGet(uint8_t bda[6]);

// --- GATT and the BLE MIDI transport ---

// A notification on handle: 0 accepted, the chip's status when it refused or
// gave up, -1 for a local failure (no central, port closed, too long, no status).
// Never from the Bluetooth task's own thread.
int BleTask_GattNotify(uint16_t handle, const uint8_t* data, uint16_t length);
// Clears the client configuration value (0x0019 / 0x001F) at a new connection.
void BleTask_ClientConfigClear(void);
// A notification to the control app (handle 0x0018).
int BleTask_LucNotify(const uint8_t* data, uint16_t length);
// The control app's messages with ids the setup service does not know go to
// handler (none is set in this system); BleTask_LucCallback gives it, or null.
void BleTask_SetLucCallback(void (*handler)(const uint8_t* message, uint16_t length));
void (*BleTask_LucCallback(void))(const uint8_t* message, uint16_t length);
// Answers a forwarded read; the error reply is the single byte 0x0A. 0 or -1.
int BleTask_GattReadReply(int fd, unsigned connection, uint16_t handle, const uint8_t* value, uint16_t length);
// BLE MIDI: the bytes notified on 0x001E unchanged.
int BleTask_MidiSend(const uint8_t* data, uint16_t length);
// The payload limit while a central is connected, else 0.
unsigned BleTask_MidiMaxPayloadGet(void);
// Every value written to 0x001C, on the Bluetooth task's thread (copy and return).
void BleTask_SetMidiRxCallback(void (*fn)(const uint8_t* data, uint16_t length));
// (1, limit) or (0, 0) on every status change and every limit from an MTU.
void BleTask_SetMidiLinkCallback(void (*fn)(int connected, unsigned max_payload));

// A2DP streaming started: marks the feed running and creates the Bluetooth
// audio thread (SCHED_FIFO 79) on BleFifo_Thread.
void BleTask_StartAudioCapture(void);
// After BleFifo_Stop: waits for the Bluetooth audio thread to end. Returns at
// once when none was started.
void BleTask_JoinAudioCapture(void);
// Bluetooth off: when the capture runs, BleFifo_Stop and a wait of up to 2 s
// for the thread (a time-out is logged and the caller goes on).
void BleTask_StopAudioCapture(void);
