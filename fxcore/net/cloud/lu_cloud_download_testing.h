#pragma once
// Test seams of the cloud download.

// Waits for the last download's task to end.
void LuCloudDownload_Join(void);
// Sets the file id and destination for LuCloudDownload_Run without a task.
void LuCloudDownload_SetJob(const char* file_id, const char* dest_path);
