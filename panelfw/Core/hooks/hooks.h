#pragma once
// The firmware's hook points: the only places where a part of the firmware
// stands in for another one that a build may leave out. A hook's default
// (or, for a hook that is looked for, its declaration) is marked FX_HOOK;
// where the owner is linked its definition is the one used. Nothing else in
// panelfw is weak; the stand-ins of parts still to come are test doubles
// (tests/support/panel_ui_record/).
#define FX_HOOK __attribute__((weak))

// Hooks with a default that does nothing:
// - UsbDev_IsoGetBuffers, UsbDev_IsoBufferDone, UsbDev_Sof (usb/usb_hooks.cpp):
//   the USB controller driver's stream buffers and start of frame; the USB
//   function layer defines them. Default: no buffers, nothing to do.
// - RigSet_CountBpmRead, RigSet_CountRigVolumeRead, RigSet_CountSceneVolumeRead
//   (Core/ipc_req.cpp): the editor's read counters; the MIDI library
//   (midi/rig_set.cpp) defines them. Default: nothing counts.
// - Ui_RegisterChainActions (ui/gui/ui_screens.cpp): the chain editor's native
//   actions (ui/chain/chain_edit.cpp). Default: none registered.
//
// Hooks that are called only where their owner is linked (null otherwise):
// - Ui_RegisterCaptureActions (ui/gui/ui_screens.cpp): the capture and Daze
//   Zazada screens' actions (ui/capture/capture_ui.cpp).
// - Tuner_StopIfRunning (ui/capture/play_studio_ui.cpp): the tuner's stop
//   (ui/tuner/tuner.cpp) before a PlayStudio session.
