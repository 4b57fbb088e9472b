#pragma once
// Stand-in for the Bluetooth host's A2DP events until the host lands: on the
// simulated board a phone that streams from start-up on (FX_SIM_BT_INPUT set,
// the file that card 0 plays) starts the Bluetooth audio capture.
void A2dp_StandInStart(void);
