// Model container checks and section lookups, shared by Kdna and Knam.
#include "fxcore/models/model_file.h"

#include "platform/board/board_path.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t ModelFile_Word(const uint8_t* data, uint32_t offset)
{
    const uint8_t* p = data + offset;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

namespace {

struct Entry {
    uint32_t id;
    uint32_t offset;
    uint32_t size;
    uint32_t count;
    uint8_t type;
};

Entry s_Entry(const uint8_t* data, uint32_t index)
{
    uint32_t base = kModelHeaderSize + index * kModelEntrySize;
    Entry e;
    std::memcpy(&e.id, data + base, 4);
    e.offset = ModelFile_Word(data, base + 4);
    e.size = ModelFile_Word(data, base + 8);
    e.count = ModelFile_Word(data, base + 12);
    e.type = data[base + 16];
    return e;
}

// The directory entry of section id, when there is one of the given type;
// otherwise false with the format's code.
bool s_Section(const uint8_t* data, uint32_t count, const char* id, const ModelFileFormat* format, uint8_t type,
               Entry* e, uint32_t* code)
{
    const int32_t i = data && id && count != 0 ? ModelFile_Find(data, count, id) : -1;
    *code = format->code_directory;
    if (i < 0)
        return false;
    *e = s_Entry(data, static_cast<uint32_t>(i));
    *code = format->code_form;
    return e->type == type;
}

// Header plus directory of n entries, in 64 bits: (n + 2) x 32.
uint64_t s_DirectoryEnd(uint32_t n)
{
    return (static_cast<uint64_t>(n) + 2) * kModelEntrySize;
}

}  // namespace

uint32_t ModelFile_Check(const uint8_t* data, uint64_t size, const ModelFileFormat* format)
{
    if (!data || !format)
        return kModelFileBadArgs;
    if (size < kModelHeaderSize)
        return kModelFileBadSize;
    if (ModelFile_Word(data, 0) != format->magic)
        return kModelFileBadMagic;
    if (ModelFile_Word(data, 4) != format->format_word)
        return kModelFileBadFormat;
    if (ModelFile_Word(data, 8) != size)
        return kModelFileBadSize;
    uint32_t n = ModelFile_Word(data, format->count_offset);
    uint64_t dir_end = s_DirectoryEnd(n);
    if (n == 0 || size < dir_end)
        return format->code_directory;
    for (uint32_t i = 0; i < n; ++i) {
        Entry e = s_Entry(data, i);
        if (e.offset < dir_end || e.offset > size || e.size > size - e.offset) {
            std::printf("%sSection '%.4s' out of range (off=%u size=%u)\n", format->tag,
                        reinterpret_cast<const char*>(&e.id), e.offset, e.size);
            return format->code_directory;
        }
    }
    return kModelFileOk;
}

uint32_t ModelFile_Load(const char* path, const ModelFileFormat* format, uint8_t** data, uint32_t* size)
{
    *data = nullptr;
    *size = 0;
    BoardPath real(path);
    if (!real.ok())
        return kModelFileNoOpen;
    FILE* f = std::fopen(real.c_str(), "rb");
    if (!f)
        return kModelFileNoOpen;
    uint32_t code = kModelFileOk;
    uint8_t* buffer = nullptr;
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) != 0 || (end = std::ftell(f)) < 0) {
        code = kModelFileReadFailed;
    } else if (end < static_cast<long>(kModelHeaderSize) || static_cast<uint64_t>(end) > UINT32_MAX) {
        // A size that does not fit the header's u32 can never match it.
        code = kModelFileBadSize;
    } else if (std::fseek(f, 0, SEEK_SET) != 0) {
        code = kModelFileReadFailed;
    } else {
        std::size_t bytes = static_cast<std::size_t>(end);
        // Exactly the file's bytes, so a checker sees any read past its end.
        void* mem = nullptr;
        if (posix_memalign(&mem, kModelFloatAlign, bytes) != 0)
            mem = nullptr;
        buffer = static_cast<uint8_t*>(mem);
        if (!buffer)
            code = kModelFileNoMemory;
        else if (std::fread(buffer, 1, bytes, f) != bytes)
            code = kModelFileReadFailed;
        else
            code = ModelFile_Check(buffer, bytes, format);
    }
    std::fclose(f);
    if (code != kModelFileOk) {
        std::free(buffer);
        return code;
    }
    *data = buffer;
    *size = static_cast<uint32_t>(end);
    return kModelFileOk;
}

void ModelFile_Free(uint8_t* data)
{
    std::free(data);
}

int32_t ModelFile_Find(const uint8_t* data, uint32_t count, const char* id)
{
    uint32_t want;
    std::memcpy(&want, id, 4);
    for (uint32_t i = 0; i < count; ++i) {
        if (s_Entry(data, i).id == want)
            return static_cast<int32_t>(i);
    }
    return -1;
}

uint32_t ModelFile_GetFloats(const uint8_t* data, uint32_t count, const char* id, const ModelFileFormat* format,
                             float** floats, uint32_t* elements)
{
    Entry e;
    uint32_t code;
    if (!s_Section(data, count, id, format, kModelSectionFloats, &e, &code))
        return code;
    if (static_cast<uint64_t>(e.size) != static_cast<uint64_t>(e.count) * 4) {
        std::printf("%sSection '%.4s' size %u != count*4 %" PRIu64 "\n", format->tag,
                    reinterpret_cast<const char*>(&e.id), e.size, static_cast<uint64_t>(e.count) * 4);
        return format->code_form;
    }
    if (e.offset % kModelFloatAlign != 0) {
        std::printf("%sSection '%.4s' not %dB aligned (off=%u)\n", format->tag, reinterpret_cast<const char*>(&e.id),
                    static_cast<int>(kModelFloatAlign), e.offset);
        return format->code_form;
    }
    if (floats)
        *floats = reinterpret_cast<float*>(const_cast<uint8_t*>(data) + e.offset);
    if (elements)
        *elements = e.count;
    return kModelFileOk;
}

uint32_t ModelFile_GetText(const uint8_t* data, uint32_t count, const char* id, const ModelFileFormat* format,
                           char** text)
{
    Entry e;
    uint32_t code;
    if (!s_Section(data, count, id, format, kModelSectionText, &e, &code))
        return code;
    if (e.size == 0 || data[static_cast<uint64_t>(e.offset) + e.size - 1] != 0) {
        std::printf("%sSection '%.4s' is not NUL terminated\n", format->tag, reinterpret_cast<const char*>(&e.id));
        return format->code_form;
    }
    if (text)
        *text = reinterpret_cast<char*>(const_cast<uint8_t*>(data) + e.offset);
    return kModelFileOk;
}

const char* ModelFile_ErrorText(const ModelFileFormat* format, uint32_t code)
{
    switch (code) {
    case kModelFileOk: return "OK";
    case kModelFileBadArgs: return "引数不正";
    case kModelFileNoOpen: return "ファイルを開けない";
    case kModelFileReadFailed: return "読み込み失敗";
    case kModelFileNoMemory: return "メモリ確保失敗";
    case kModelFileBadFormat: return "format_ver 非対応";
    case kModelFileBadSize: return "サイズ不一致";
    }
    if (code == format->code_directory)
        return "セクションが無い/範囲外";
    if (code == format->code_form)
        return "セクション形式が想定外";
    return "不明なエラー";
}
