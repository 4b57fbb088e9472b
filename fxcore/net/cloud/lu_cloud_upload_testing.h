#pragma once
// Test seams of the cloud upload.

// Waits for the last upload's task to end.
void LuCloudUpload_Join(void);
// Forgets the current upload id.
void LuCloudUpload_ResetForTest(void);
