// Knam container reader.
#include "fxcore/models/knam.h"

#include "fxcore/models/model_file.h"

#include <cstring>

namespace {
const ModelFileFormat s_Format = {"[Knam] ", 0x4D414E4Bu /* "KNAM" */, 0x00400001u, 36, kKnamBadDirectory,
                                  kKnamBadForm};
}

uint32_t Knam_Open(const char* path, KnamFile* file)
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
    file->topology = ModelFile_Word(data, 16);
    file->word20 = ModelFile_Word(data, 20);
    file->word24 = ModelFile_Word(data, 24);
    file->channels = ModelFile_Word(data, 28);
    file->weight_count = ModelFile_Word(data, 32);
    file->section_count = ModelFile_Word(data, 36);
    return kKnamOk;
}

void Knam_Close(KnamFile* file)
{
    if (!file)
        return;
    ModelFile_Free(file->data);
    std::memset(file, 0, sizeof *file);
}

uint32_t Knam_GetFloats(const KnamFile* file, const char* id, float** data, uint32_t* count)
{
    if (!file)
        return kKnamBadDirectory;
    return ModelFile_GetFloats(file->data, file->section_count, id, &s_Format, data, count);
}

uint32_t Knam_GetText(const KnamFile* file, const char* id, char** text)
{
    if (!file)
        return kKnamBadDirectory;
    return ModelFile_GetText(file->data, file->section_count, id, &s_Format, text);
}

const char* Knam_ErrorText(uint32_t code)
{
    switch (code) {
    case 0: return "OK";
    case 1: return "引数不正";
    case 2: return "ファイルを開けない";
    case 3: return "読み込み失敗";
    case 4: return "メモリ確保失敗";
    case 5: return "magic が KNAM でない";
    case 6: return "format_ver 非対応";
    case 7: return "サイズ不一致";
    case 8: return "CRC32 不一致";
    case 9: return "セクションが無い/範囲外";
    case 10: return "セクション形式が想定外";
    default: return "不明なエラー";
    }
}
