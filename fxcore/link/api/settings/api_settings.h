#pragma once
// The facade's global settings: the master level the panel sets, and the
// reload and stores of the whole record.
#include <cstdint>

// Remembers level as the panel's master level, stores "masterLvl" and ramps
// the master gain to its row.
void API_MasterLvlSet(uint32_t level);
// Monitor balance 50 and USB power 0 (the unsaved words), global_pram.json
// loaded again; the panel's master level, when it sent one, stored again;
// the master gain ramped to the stored level.
void API_GlobalReload(void);
// Stores the global record asynchronously, or synchronously.
void API_GlobalStore(void);
void API_GlobalStoreSync(void);

// Each stores its key of global_pram.json through the setter, then applies it.
void API_MasterEqLowSet(uint32_t value);    // that master EQ band recomputed
void API_MasterEqLoMidSet(uint32_t value);
void API_MasterEqHiMidSet(uint32_t value);
void API_MasterEqHighSet(uint32_t value);
void API_StdLvlOutputSet(uint32_t value);   // then the three nominal levels re-applied
void API_StdLvlSendSet(uint32_t value);
void API_StdLvlReturnSet(uint32_t value);
void API_StdLvlOutputSendSet(uint32_t value);  // output and send
void API_InstLineOutputSet(uint32_t value);
void API_InstLineSendSet(uint32_t value);
void API_InstLineReturnSet(uint32_t value);
void API_AutoSaveSet(uint32_t value);       // the auto-save request first, then stored
void API_RhythmPatternSet(uint32_t value);  // then handed to the player
void API_RhythmLevelSet(uint32_t value);
void API_RhythmPreCountSet(uint32_t value);
void API_LooperTimeSet(uint32_t value);
void API_LooperPositionSet(uint32_t value);
void API_LooperLevelSet(uint32_t value);
void API_LooperStopSet(uint32_t value);
void API_LooperUndoSet(uint32_t value);     // then an undo request to the player
void API_BpmSet(uint32_t bpm);              // the player sets the patch tempo
void API_UsbRecGainSet(uint32_t value);     // then the USB record gain ramped
void API_TunerOutputSet(uint32_t value);    // while the tuner is on: its mute or bypass again
void API_TunerCalibSet(uint32_t value);     // while the tuner is on: its note tables again
// Stored only.
void API_DisplayBrightnessSet(uint32_t value);
void API_DisplayBrightnessBatterySet(uint32_t value);
void API_LedBrightnessSet(uint32_t value);
void API_LedBrightnessBatterySet(uint32_t value);
void API_EcoSet(uint32_t value);
void API_LastPatchSet(uint32_t value);
void API_ExtPedalSet(uint32_t value);
void API_PedalCalibMinSet(uint32_t value);
void API_PedalCalibMaxSet(uint32_t value);
void API_TunerTypeSet(uint32_t value);
void API_TunerFlatSet(uint32_t value);
void API_MidiBaseChSet(uint32_t value);
void API_MidiInThruSet(uint32_t value);
void API_MidiPcModeSet(uint32_t value);
void API_MidiPcRxSet(uint32_t value);
void API_MidiPcTxSet(uint32_t value);
// The unsaved USB power word beside the record (0 or 1).
void API_UsbPowerSet(uint32_t value);
// "usbMode" in the record in memory; saved with the record's next store.
void API_UsbModeSet(uint32_t value);
// The unsaved monitor balance beside the record (0..100), then the USB
// playback crossfade applied.
void API_MonitorBalanceSet(uint32_t value);
// The master gain ramped to 1.0 over 768 samples.
void API_MasterGainUnity(void);
