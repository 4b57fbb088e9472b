#pragma once
// The Bluetooth feed's stages: the raw block converted and DC-blocked into
// g_BtBuf, and mixed into the main buffer by the Bluetooth gain.

// Per period, on the audio thread.
void BtFeed_Convert(void);
void BtFeed_Mix(void);
void BtFeed_ResetDc(void);
