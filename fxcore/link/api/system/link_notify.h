#pragma once
// The link's side of the notifier (core/base/notify.h): start-up registers it,
// and each event the lower floors announce is sent from here, to the panel,
// over MIDI, or both.
void LinkNotify_Register(void);
