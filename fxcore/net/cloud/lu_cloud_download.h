#pragma once
// Cloud file download: one file of the user's cloud library, by its file id,
// fetched on "DlTsk" from a signed URL, resuming a partial file.

// Result codes: 0 the file is complete, 1 no signed URL, 2 the body could not be fetched.
typedef void (*LuCloudDownloadFn)(int result, const char* file_id, const char* path, void* cookie);

// 0, or -1 for a null argument, a text too long or a download running.
int LuCloudDownload_Start(const char* file_id, const char* dest_path);
// Called on "DlTsk" at the end of each download.
void LuCloudDownload_SetCallbacks(LuCloudDownloadFn fn, void* cookie);
// The download itself (the task's body): up to five attempts.
int LuCloudDownload_Run(void);
