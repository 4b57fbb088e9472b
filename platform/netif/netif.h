#pragma once
// Network interfaces by name ("wlan0"): presence, the up flag, an IPv4 address.
// On this computer the board folder's "/sys/class/net/<name>/" stands for the
// interface: "flags" holds the kernel's hexadecimal flags (bit 0 up) and
// "ipv4", when present and not empty, its address.

// true when the interface exists.
bool NetIf_Exists(const char* name);
// Sets or clears the up flag. 0 or -1.
int NetIf_SetUp(const char* name, bool up);
bool NetIf_IsUp(const char* name);
// true when the interface has an IPv4 address.
bool NetIf_HasIpv4(const char* name);
