#pragma once
// The inter-processor mailbox between the M33 and the application cores:
// channels that the application cores fill (a message waits until the M33
// takes it) and the receive line 152 while a filled channel's notification
// is active. Channel index 2 is the stop request: "stop" written to the
// board's remoteproc0 state fills it; its acknowledgement ends the firmware
// (PanelBoard_Offline).
#include <cstdint>

constexpr uint32_t kBoardIpccChannels = 6;
constexpr uint32_t kBoardIpccStopChannel = 2;

void BoardIpcc_Reset(void);
// Starts watching the remoteproc state (a host thread).
void BoardIpcc_WatchRemoteproc(void);
void BoardIpcc_StopWatching(void);
// The application cores fill channel ch (on the token).
void BoardIpcc_Fill(uint32_t ch);
void BoardIpcc_SetActive(uint32_t ch, bool active);
// Channels filled, active and not yet handed out: marks them handed out.
uint32_t BoardIpcc_TakeSignalled(void);
// The M33 takes channel ch's message.
void BoardIpcc_Ack(uint32_t ch);
bool BoardIpcc_IsFilled(uint32_t ch);
