#pragma once
// The layout shared by the Kdna and Knam model containers: a 64-byte header,
// a directory of 32-byte section entries and the section data. Kdna_* and
// Knam_* are thin wrappers over these with their own codes and tag.
#include <cstdint>

struct ModelFileFormat {
    const char* tag;              // "[Kdna] " / "[Knam] "
    uint32_t magic;               // first four bytes as a little-endian word
    uint32_t format_word;         // u32 at offset 4 (format_ver and header size)
    uint32_t count_offset;        // header offset of the section count
    uint32_t code_directory;      // bad directory, or section missing
    uint32_t code_form;           // section of the wrong form
};

enum : uint32_t {
    kModelFileOk = 0,
    kModelFileBadArgs = 1,
    kModelFileNoOpen = 2,
    kModelFileReadFailed = 3,
    kModelFileNoMemory = 4,
    kModelFileBadMagic = 5,
    kModelFileBadFormat = 6,
    kModelFileBadSize = 7,
};

constexpr uint32_t kModelHeaderSize = 64;
constexpr uint32_t kModelEntrySize = 32;
constexpr uint32_t kModelFloatAlign = 16;
constexpr uint8_t kModelSectionFloats = 1;
constexpr uint8_t kModelSectionText = 0;

// Reads a little-endian u32 at offset (the caller has checked the bounds).
uint32_t ModelFile_Word(const uint8_t* data, uint32_t offset);

// Checks a whole file image: magic, format word, total size, directory.
// Prints the out-of-range line of a bad entry. Every size sum is 64-bit.
uint32_t ModelFile_Check(const uint8_t* data, uint64_t size, const ModelFileFormat* format);

// Reads the file at an instrument path into a fresh 16-byte aligned buffer and
// checks it. On success *data owns the buffer; on failure nothing is left.
uint32_t ModelFile_Load(const char* path, const ModelFileFormat* format, uint8_t** data, uint32_t* size);

// Frees a buffer from ModelFile_Load (null is ignored).
void ModelFile_Free(uint8_t* data);

// Index of the first directory entry with this id, or -1.
int32_t ModelFile_Find(const uint8_t* data, uint32_t count, const char* id);

// Section lookups over a checked image of count entries. Outputs may be null;
// they are left untouched on failure.
uint32_t ModelFile_GetFloats(const uint8_t* data, uint32_t count, const char* id, const ModelFileFormat* format,
                             float** floats, uint32_t* elements);
uint32_t ModelFile_GetText(const uint8_t* data, uint32_t count, const char* id, const ModelFileFormat* format,
                           char** text);
