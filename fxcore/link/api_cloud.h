#pragma once
// The facade of the cloud client: the stored device credential, the link
// state and the update request.
#include <cstdint>

// 1 when the credential file exists and is exactly 48 bytes long.
uint32_t API_LuCloud_HasCredential(void);
// Removes the credential and the refresh token; a missing file is no error.
// 0, or -1 with a line for a file that could not be removed.
int API_LuCloud_ClearCredential(void);
uint32_t API_LuCloud_IsConnected(void);
void API_LuCloud_ConsentGiven(void);
// 0 when the request was sent, -1 otherwise.
int API_LuCloud_RequestOta(const char* version);
