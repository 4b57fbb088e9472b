#pragma once
// Cloud multipart upload on "UploadTsk": initiate, parts, completion with one
// recovery pass for missing parts; status query and abort of an upload.
#include <cstddef>
#include <cstdint>
#include <cstdio>

class CloudRequest;

struct UploadStatus {
    char status[16];
    int32_t total_parts;  // -1 when the answer has none
    uint32_t completed_count;
    uint32_t missing_count;
    uint32_t missing[100];
};

// 0, or -1 for a null or too long path or an upload running.
int LuCloudUpload_Start(const char* path);
// 0 with the current upload id copied (cut to size - 1), -1 when none.
int LuCloudUpload_IdGet(char* buf, std::size_t size);
int LuCloudUpload_QueryStatus(const char* upload_id, UploadStatus* out);
// 0 on HTTP 200 or 204; clears the current id when it is the one aborted.
int LuCloudUpload_Abort(const char* upload_id);
// Performs a prepared request, retrying transport errors, 429 and 5xx up to
// five attempts in all. 0 with *http below 500 (and not 429), -1 otherwise.
int LuCloudUpload_Perform(CloudRequest* req, long* http);
int LuCloudUpload_PutPart(const char* upload_id, int part, const void* data, std::size_t len);
// 0, 409 with the missing parts (at most 100) listed, or -1.
int LuCloudUpload_Complete(const char* upload_id, int total_parts, uint32_t* missing, uint32_t* missing_count);
// Up to part_size bytes from offset (part - 1) * part_size; 0 when the seek fails.
std::size_t LuCloudUpload_ReadPart(std::FILE* f, int part, std::size_t part_size, void* buf);
