#pragma once
// Kdna containers: the system's own DAZ models. A file is read whole into one
// buffer, checked once, and its sections are handed out as pointers into it.
#include <cstdint>

// An open file. The caller owns the record, the record owns the buffer; a
// record whose buffer is null is closed.
struct KdnaFile {
    uint8_t* data;
    uint32_t size;
    uint32_t arch_id;       // 1 DAZ_duroVor, 2 DAZ_Head, 3 DAZ_Stomp
    uint32_t word20;
    uint32_t word24;
    uint32_t word28;
    uint32_t word32;
    uint32_t word36;
    uint32_t section_count;
    uint32_t word44;
};

enum : uint32_t {
    kKdnaOk = 0,
    kKdnaBadDirectory = 8,  // bad directory, or section missing
    kKdnaBadForm = 9,       // section of the wrong form
};

constexpr uint32_t kKdnaArchAmp = 1;
constexpr uint32_t kKdnaArchHead = 2;
constexpr uint32_t kKdnaArchStomp = 3;

// 0, or a code of Kdna_ErrorText. On failure the record is all zero (null
// arguments leave it untouched) and no buffer is left behind.
uint32_t Kdna_Open(const char* path, KdnaFile* file);
void Kdna_Close(KdnaFile* file);
// The float section id ("CORE"); pointer into the buffer and element count.
uint32_t Kdna_GetFloats(const KdnaFile* file, const char* id, float** data, uint32_t* count);
// The NUL-terminated text section id.
uint32_t Kdna_GetText(const KdnaFile* file, const char* id, char** text);
// 1 when the directory has an entry with this id.
int Kdna_HasSection(const KdnaFile* file, const char* id);
const char* Kdna_ErrorText(uint32_t code);
