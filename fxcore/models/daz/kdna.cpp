// Kdna container reader.
#include "fxcore/models/daz/kdna.h"

#include "fxcore/models/model_file.h"

namespace {
// Opens and queries Kdna containers through the shared model-file reader, with this format record
// supplying the magic, log prefix and error codes. A successful open fills the file record, which
// the section lookups then use until it is closed.
const ModelFileFormat s_Format = {"[Kdna] ", 0x414E444Bu /* "KDNA" */, 0x00400003u, 40, kKdnaBadDirectory,
                                  kKdnaBadForm};
}

uint32_t Kdna_Open(const char* path, KdnaFile* file)
{
    uint32_t code = ModelFile_OpenFile(path, &s_Format, file);
    if (code != kModelFileOk)
        return code;
    // Only the format's own header words are copied here; data and section_count must already be
    // set by the shared open.
    const uint8_t* data = file->data;
    file->arch_id = ModelFile_Word(data, 16);
    file->word20 = ModelFile_Word(data, 20);
    file->word24 = ModelFile_Word(data, 24);
    file->word28 = ModelFile_Word(data, 28);
    file->word32 = ModelFile_Word(data, 32);
    file->word36 = ModelFile_Word(data, 36);
    file->word44 = ModelFile_Word(data, 44);
    return kKdnaOk;
}

void Kdna_Close(KdnaFile* file)
{
    ModelFile_CloseFile(file);
}

uint32_t Kdna_GetFloats(const KdnaFile* file, const char* id, float** data, uint32_t* count)
{
    return ModelFile_FileFloats(file, id, &s_Format, data, count);
}

uint32_t Kdna_GetText(const KdnaFile* file, const char* id, char** text)
{
    return ModelFile_FileText(file, id, &s_Format, text);
}

int Kdna_HasSection(const KdnaFile* file, const char* id)
{
    if (!file || !id || !file->data)
        return 0;
    // A result of 0 counts as found, so only negative values mean the id is absent.
    return ModelFile_Find(file->data, file->section_count, id) >= 0 ? 1 : 0;
}

const char* Kdna_ErrorText(uint32_t code)
{
    if (code == kModelFileBadMagic)
        return "magic が KDNA でない";
    return ModelFile_ErrorText(&s_Format, code);
}
