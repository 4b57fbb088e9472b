#pragma once
// Knam containers: user NAM models, in the Kdna layout with their own header
// words and codes.
#include <cstdint>

// An open file; a record whose buffer is null is closed.
struct KnamFile {
    uint8_t* data;
    uint32_t size;
    uint32_t topology;      // 1 = "A2_Lite_v1"
    uint32_t word20;
    uint32_t word24;
    uint32_t channels;
    uint32_t weight_count;
    uint32_t section_count;
};

enum : uint32_t {
    kKnamOk = 0,
    kKnamBadDirectory = 9,  // bad directory, or section missing
    kKnamBadForm = 10,      // section of the wrong form
};

constexpr uint32_t kKnamTopologyA2Lite = 1;

uint32_t Knam_Open(const char* path, KnamFile* file);
void Knam_Close(KnamFile* file);
uint32_t Knam_GetFloats(const KnamFile* file, const char* id, float** data, uint32_t* count);
uint32_t Knam_GetText(const KnamFile* file, const char* id, char** text);
const char* Knam_ErrorText(uint32_t code);
