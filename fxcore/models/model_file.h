#pragma once
// The layout shared by the Kdna and Knam model containers: a 64-byte header,
// a directory of 32-byte section entries and the section data. Kdna_* and
// Knam_* are thin wrappers over these with their own codes and tag.
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// Text of a code every container shares (0 to 7 but the magic, which names
// the container, and the format's directory and form codes); otherwise
// "不明なエラー".
const char* ModelFile_ErrorText(const ModelFileFormat* format, uint32_t code);

// The open, close and lookup steps of a container record: a plain struct with
// `data`, `size` and `section_count` members (a null `data` means closed).
// The other header words are the caller's to read after ModelFile_OpenFile.
template <class File>
uint32_t ModelFile_OpenFile(const char* path, const ModelFileFormat* format, File* file)
{
    static_assert(std::is_trivially_copyable_v<File>);
    if (!path || !file)
        return kModelFileBadArgs;
    std::memset(file, 0, sizeof *file);
    uint8_t* data;
    uint32_t size;
    uint32_t code = ModelFile_Load(path, format, &data, &size);
    if (code != kModelFileOk)
        return code;
    file->data = data;
    file->size = size;
    file->section_count = ModelFile_Word(data, format->count_offset);
    return kModelFileOk;
}

template <class File>
void ModelFile_CloseFile(File* file)
{
    if (!file)
        return;
    ModelFile_Free(file->data);
    std::memset(file, 0, sizeof *file);
}

// A null record gives the format's directory code.
template <class File>
uint32_t ModelFile_FileFloats(const File* file, const char* id, const ModelFileFormat* format, float** data,
                              uint32_t* count)
{
    if (!file)
        return format->code_directory;
    return ModelFile_GetFloats(file->data, file->section_count, id, format, data, count);
}

template <class File>
uint32_t ModelFile_FileText(const File* file, const char* id, const ModelFileFormat* format, char** text)
{
    if (!file)
        return format->code_directory;
    return ModelFile_GetText(file->data, file->section_count, id, format, text);
}
