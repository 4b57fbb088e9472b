#pragma once
// The USB and Bluetooth gain words: 0 USB record gain, 1 USB playback gain,
// 2 USB share and 3 instrument share of the playback mix, 4 Bluetooth gain.

// Words 0..4 to 1.0 and the feeds' DC blockers cleared (start-up).
void UsbGains_Init(void);
float* UsbGains_Get(void);  // words 0..4
