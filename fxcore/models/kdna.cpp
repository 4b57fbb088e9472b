// Kdna container reader.
#include "fxcore/models/kdna.h"

#include "fxcore/models/model_file.h"

#include <cstring>

namespace {
// Opens a container through the shared ModelFile code and copies its header words into a KdnaFile,
// whose data pointer then owns the loaded buffer. s_Format gives that code the log tag, the magic
// and the error codes for this kind of file. Section lookups work on the loaded buffer, so they
// belong between a successful Kdna_Open and Kdna_Close.
const ModelFileFormat s_Format = {"[Kdna] ", 0x414E444Bu /* "KDNA" */, 0x00400003u, 40, kKdnaBadDirectory,
                                  kKdnaBadForm};
}

// Clears the record before loading, so a failed load leaves data null. The old pointer is
// overwritten without being freed, so close a record before opening it again.
uint32_t Kdna_Open(const char* path, KdnaFile* file)
{
    if (!path || !file)
        return kModelFileBadArgs;
    std::memset(file, 0, sizeof *file);
    uint8_t* data;
    uint32_t size;
    uint32_t code = ModelFile_Load(path, &s_Format, &data, &size);
    if (code != kModelFileOk)
        return code;
    file->data = data;
    file->size = size;
    file->arch_id = ModelFile_Word(data, 16);
    file->word20 = ModelFile_Word(data, 20);
    file->word24 = ModelFile_Word(data, 24);
    file->word28 = ModelFile_Word(data, 28);
    file->word32 = ModelFile_Word(data, 32);
    file->word36 = ModelFile_Word(data, 36);
    file->section_count = ModelFile_Word(data, 40);
    file->word44 = ModelFile_Word(data, 44);
    return kKdnaOk;
}

void Kdna_Close(KdnaFile* file)
{
    if (!file)
        return;
    ModelFile_Free(file->data);
    // Wiping the record drops the dangling pointer; Kdna_HasSection then answers 0.
    std::memset(file, 0, sizeof *file);
}

// A null record gives the same code as a bad directory, so callers can't tell the two apart by
// code.
uint32_t Kdna_GetFloats(const KdnaFile* file, const char* id, float** data, uint32_t* count)
{
    if (!file)
        return kKdnaBadDirectory;
    return ModelFile_GetFloats(file->data, file->section_count, id, &s_Format, data, count);
}

uint32_t Kdna_GetText(const KdnaFile* file, const char* id, char** text)
{
    if (!file)
        return kKdnaBadDirectory;
    return ModelFile_GetText(file->data, file->section_count, id, &s_Format, text);
}

int Kdna_HasSection(const KdnaFile* file, const char* id)
{
    if (!file || !id || !file->data)
        return 0;
    // ModelFile_Find gives a negative value when there is no such section; index 0 is a valid hit.
    return ModelFile_Find(file->data, file->section_count, id) >= 0 ? 1 : 0;
}

// Returns string literals, which the caller must not free.
const char* Kdna_ErrorText(uint32_t code)
{
    switch (code) {
    case 0: return "OK";
    case 1: return "引数不正";
    case 2: return "ファイルを開けない";
    case 3: return "読み込み失敗";
    case 4: return "メモリ確保失敗";
    case 5: return "magic が KDNA でない";
    case 6: return "format_ver 非対応";
    case 7: return "サイズ不一致";
    case 8: return "セクションが無い/範囲外";
    case 9: return "セクション形式が想定外";
    default: return "不明なエラー";
    }
}
