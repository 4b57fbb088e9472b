// Knam container reader.
#include "fxcore/models/knam.h"

#include "fxcore/models/model_file.h"

namespace {
// Reads user NAM containers through the shared ModelFile code, with s_Format supplying the tag,
// magic and error codes. Knam_Open fills the record and then the header words specific to this
// format; the getters use that record until Knam_Close.
const ModelFileFormat s_Format = {"[Knam] ", 0x4D414E4Bu /* "KNAM" */, 0x00400001u, 36, kKnamBadDirectory,
                                  kKnamBadForm};
}

uint32_t Knam_Open(const char* path, KnamFile* file)
{
    uint32_t code = ModelFile_OpenFile(path, &s_Format, file);
    // The header words are read only after success, since data is not usable otherwise.
    if (code != kModelFileOk)
        return code;
    const uint8_t* data = file->data;
    file->topology = ModelFile_Word(data, 16);
    file->word20 = ModelFile_Word(data, 20);
    file->word24 = ModelFile_Word(data, 24);
    file->channels = ModelFile_Word(data, 28);
    file->weight_count = ModelFile_Word(data, 32);
    return kKnamOk;
}

void Knam_Close(KnamFile* file)
{
    ModelFile_CloseFile(file);
}

uint32_t Knam_GetFloats(const KnamFile* file, const char* id, float** data, uint32_t* count)
{
    return ModelFile_FileFloats(file, id, &s_Format, data, count);
}

uint32_t Knam_GetText(const KnamFile* file, const char* id, char** text)
{
    return ModelFile_FileText(file, id, &s_Format, text);
}

// Codes are specific to the container: 8 is a CRC32 mismatch here but a missing section in
// Kdna_ErrorText. Other codes use the shared texts.
const char* Knam_ErrorText(uint32_t code)
{
    switch (code) {
    case kModelFileBadMagic: return "magic が KNAM でない";
    case 8: return "CRC32 不一致";
    default: return ModelFile_ErrorText(&s_Format, code);
    }
}
