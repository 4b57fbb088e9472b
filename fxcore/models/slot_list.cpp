// Slot-list check, commit, rollback and rebuild for the three libraries.
#include "fxcore/models/slot_list.h"

#include "fxcore/core/base/atomic_file.h"
#include "fxcore/core/base/file_read.h"
#include "fxcore/core/base/json.h"
#include "fxcore/models/daz/daz_slot_list.h"
#include "fxcore/models/daz/kdna.h"
#include "fxcore/models/knam.h"
#include "platform/board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Carries a delivered slot list from check to use for three model libraries, each described by one
// row of paths and limits. Validate claims the delivered file under a private name and tests it
// together with its model files. Commit keeps the current list in memory and renames the claimed
// file over it, and Rollback writes the kept bytes back. Validate has to succeed before Commit,
// because Commit does not look at the content again. Rebuild stands apart and writes a list whose
// slots are all empty. The kept copies are the shared state, one per library.
struct LibInfo {
    const char* tag;       // "[IrSlotList]"
    const char* word;      // "IR"
    const char* folder;
    const char* list;
    const char* newPath;
    const char* claim;
    const char* tmp;
    const char* ext;
    // Must equal the list's "category" and the top byte of the type ids that get checked: 27 is
    // 0x1B, so 0x1B000010 belongs to the IR library.
    uint32_t category;
    int32_t maxSlots;
};

// Indexed by the ModelLib value, so the rows must stay in the order of that enum.
constexpr LibInfo kLib[kModelLibCount] = {
    {"[IrSlotList]", "IR", "/usr/local/R382/ir_data/", "/usr/local/R382/ir_data/ir_list.json",
     "/usr/local/R382/ir_data/ir_list.json.new", "/usr/local/R382/ir_data/ir_list.json.apply",
     "/usr/local/R382/ir_data/ir_list.json.tmp", ".kir", 27, 50},
    {"[NamSlotList]", "NAM", "/usr/local/R382/nam_data/", "/usr/local/R382/nam_data/nam_list.json",
     "/usr/local/R382/nam_data/nam_list.json.new", "/usr/local/R382/nam_data/nam_list.json.apply",
     "/usr/local/R382/nam_data/nam_list.json.tmp", ".knam", 23, 50},
    {"[DazSlotList]", "DAZ", "/usr/local/R382/daz_data/", "/usr/local/R382/daz_data/daz_list.json",
     "/usr/local/R382/daz_data/daz_list.json.new", "/usr/local/R382/daz_data/daz_list.json.apply",
     "/usr/local/R382/daz_data/daz_list.json.tmp", ".kdna", 20, 100},
};

constexpr uint32_t kIrFileBytes = 8192;
constexpr uint32_t kNamWeights = 1871;

// The kept copy of each library's list, sized from the file.
struct Kept {
    std::vector<char> bytes;
    // Stays false when the old list could not be read or was empty, so Rollback cannot write an
    // empty list.
    bool valid = false;
};
// Lives in memory, so a restart of the process loses it; the next commit of the same library
// overwrites it.
Kept s_Kept[kModelLibCount];

// A library value out of range falls back to the IR row, so the functions that change files reject
// such a value before they call this.
const LibInfo& Info(ModelLib lib)
{
    return kLib[lib < kModelLibCount ? lib : kModelLibIr];
}

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool Exists(const char* path)
{
    BoardPath real(path);
    struct stat st;
    return real.ok() && ::lstat(real.c_str(), &st) == 0;
}

// rename() swaps the target in one step: whoever opens the name gets either the old file or the
// new one, whole.
int Rename(const char* from, const char* to)
{
    BoardPath a(from);
    BoardPath b(to);
    if (!a.ok() || !b.ok())
        return -1;
    return std::rename(a.c_str(), b.c_str()) == 0 ? 0 : -1;
}

void Remove(const char* path)
{
    BoardPath real(path);
    if (real.ok())
        ::unlink(real.c_str());
}

// A synced file has its content on storage; a synced folder makes a rename inside it last through
// a power loss.
int SyncPath(const char* path, bool directory)
{
    BoardPath real(path);
    if (!real.ok())
        return -1;
    const int fd = ::open(real.c_str(), O_RDONLY | (directory ? O_DIRECTORY : 0));
    if (fd < 0)
        return -1;
    const int rc = ::fsync(fd);
    ::close(fd);
    return rc == 0 ? 0 : -1;
}

// Takes the delivered list under the private name. A leftover private file of
// an interrupted reload counts as delivered; a newer ".new" replaces it.
bool Claim(const LibInfo& l)
{
    // The rename replaces a leftover claimed file. If it fails, the claim fails too, even with an
    // older claimed file present.
    if (Exists(l.newPath))
        return Rename(l.newPath, l.claim) == 0;
    return Exists(l.claim);
}

// Gives the claimed file its name back, unless a newer ".new" has arrived
// meanwhile (then the claimed one is stale and goes).
void GiveBack(const LibInfo& l)
{
    BoardPath claim(l.claim);
    BoardPath fresh(l.newPath);
    if (!claim.ok() || !fresh.ok())
        return;
    // link() refuses to overwrite, so looking for a newer ".new" and restoring the name are one
    // step. After success the file has two names and the private one goes; after EEXIST the
    // claimed content is stale and goes as well.
    if (::link(claim.c_str(), fresh.c_str()) == 0 || errno == EEXIST) {
        ::unlink(claim.c_str());
        return;
    }
    // No hard links here: rename unless a new one is in place.
    if (!Exists(l.newPath))
        std::rename(claim.c_str(), fresh.c_str());
    else
        ::unlink(claim.c_str());
}

// Missing keys and values that are not strings read as "", so callers need no null test. The text
// belongs to the JSON tree and dies with it.
const char* StringOf(const cJSON* obj, const char* key)
{
    const cJSON* item = Json_GetItem(obj, key);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

void ReadTypeText(const cJSON* slot, char out[16])
{
    std::snprintf(out, 16, "%s", StringOf(slot, "type_num"));
}

struct ModelPath {
    char text[512];
};

// CheckList calls this after the name check, so at most 63 characters follow the folder and the
// buffer cannot overflow.
ModelPath PathOf(const LibInfo& l, const char* name)
{
    ModelPath p;
    std::snprintf(p.text, sizeof p.text, "%s%s", l.folder, name);
    return p;
}

// Step g of the check: the library's own test of the model file. 0 or a code.
int32_t CheckModelFile(ModelLib lib, const LibInfo& l, const cJSON* slot, const char* name, const char* path)
{
    if (lib == kModelLibIr) {
        BoardPath real(path);
        struct stat st;
        const long size = real.ok() && ::stat(real.c_str(), &st) == 0 ? long(st.st_size) : -1;
        // An IR file is judged by its exact size; a failed stat gives -1 and ends in the same
        // error.
        if (size != long(kIrFileBytes)) {
            std::printf("%s サイズが違う: %s (%ld バイト。%d バイトであること)\n", l.tag, name, size, int(kIrFileBytes));
            return kListBadModelFile;
        }
        return kListOk;
    }
    if (lib == kModelLibNam) {
        KnamFile f{};
        const uint32_t rc = Knam_Open(path, &f);
        if (rc != kKnamOk) {
            std::printf("%s .knam を開けない: %s (%s)\n", l.tag, Knam_ErrorText(rc), path);
            return kListBadModelFile;
        }
        // The verdict is held in a variable so that the opened file is closed on the good and the
        // bad path alike.
        int32_t code = kListOk;
        if (f.topology != kKnamTopologyA2Lite) {
            std::printf("%s 実機の対応外: %s (topology=%lu[%s] ch=%lu weights=%lu)\n", l.tag, path,
                        (unsigned long)f.topology, "unknown", (unsigned long)f.channels,
                        (unsigned long)f.weight_count);
            code = kListUnsupported;
        } else if (f.channels != 3 || f.weight_count != kNamWeights) {
            std::printf("%s 実機の対応外: %s (topology=%lu[%s] ch=%lu weights=%lu)\n", l.tag, path, 1ul, "A2_Lite_v1",
                        (unsigned long)f.channels, (unsigned long)f.weight_count);
            code = kListUnsupported;
        }
        Knam_Close(&f);
        return code;
    }
    KdnaFile f{};
    const uint32_t rc = Kdna_Open(path, &f);
    if (rc != kKdnaOk) {
        std::printf("%s .kdna を開けない: %s (%s)\n", l.tag, path, Kdna_ErrorText(rc));
        return rc == 6 ? kListBadGearOrFormat : kListBadModelFile;
    }
    int32_t code = kListOk;
    const uint32_t fileArch = f.arch_id;
    // A slot without "arch_id" reads as 0. The file's own id must be 1 to 3, so a missing entry
    // ends as a mismatch.
    const uint32_t slotArch = uint32_t(Json_GetInt(slot, "arch_id", 0));
    if (fileArch < 1 || fileArch > 3) {
        std::printf("%s 実機の対応外: %s (arch_id=%lu)\n", l.tag, path, (unsigned long)fileArch);
        code = kListUnsupported;
    } else if (slotArch != fileArch) {
        std::printf("%s arch_id がスロット表と不一致: %s (表=%lu / 実体=%lu)\n", l.tag, path, (unsigned long)slotArch,
                    (unsigned long)fileArch);
        code = kListUnsupported;
    }
    Kdna_Close(&f);
    return code;
}

// Stops at the first failure. r->slot then holds the index of the slot at fault, or -1 when the
// fault lies in the list as a whole; r->expected counts the named slots reached so far, including
// one that fails.
int32_t CheckList(ModelLib lib, const LibInfo& l, const cJSON* root, SlotListResult* r)
{
    const int category = Json_GetInt(root, "category", 0);
    if (category != int(l.category)) {
        std::printf("%s category が %s ではない: %lu\n", l.tag, l.word, (unsigned long)category);
        return kListBadCategory;
    }
    if (lib == kModelLibDaz) {
        char text[16];
        // 120 stands for version 1.20, as the message prints it.
        if (DazSlotList_ParseVersion(root, text) < 120) {
            std::printf("%s list_version が無い/古い: \"%s\" (本体 %d.%02d)\n", l.tag, text, 1, 20);
            return kListOldVersion;
        }
    }
    const cJSON* slots = Json_GetItem(root, "slots");
    // A missing "slots" or one that is not an array counts as 0 entries and fails the range test
    // below.
    const int n = cJSON_IsArray(slots) ? Json_GetArraySize(slots) : 0;
    if (n < 1 || n > l.maxSlots) {
        std::printf("%s slots の件数が範囲外: %ld\n", l.tag, long(n));
        return kListBadSlotCount;
    }
    std::vector<uint32_t> seen;
    for (int i = 0; i < n; ++i) {
        const cJSON* slot = Json_GetArrayItem(slots, i);
        const char* name = StringOf(slot, "filename");
        // An empty DAZ slot is skipped before its id is read, so its type_num may be missing or
        // repeated. Empty IR and NAM slots still need a valid, unique id.
        if (lib == kModelLibDaz && !*name)
            continue;
        // Set before the first test that can fail, so the caller learns which slot it was; reset
        // to -1 once the slot passes.
        r->slot = i;
        char text[16];
        ReadTypeText(slot, text);
        uint32_t id = 0;
        if (!SlotList_ParseTypeId(text, &id) || id == 0 || (id >> 24) != l.category) {
            std::printf("%s type_num が不正: index=%ld \"%s\"\n", l.tag, long(i), text);
            return kListBadTypeId;
        }
        // A linear scan is enough, as the count test above caps the list at 100 slots.
        for (uint32_t s : seen)
            if (s == id) {
                std::printf("%s type_num が重複: index=%ld 0x%08lX\n", l.tag, long(i), (unsigned long)id);
                return kListDupTypeId;
            }
        seen.push_back(id);
        if (!*name) {
            r->slot = -1;
            continue;
        }
        ++r->expected;
        // Must come before PathOf: it bounds the length and keeps the name a direct entry of the
        // library folder.
        if (!SlotList_FileNameOk(lib, name)) {
            std::printf("%s filename が不正: index=%ld \"%s\"\n", l.tag, long(i), name);
            return kListBadFileName;
        }
        if (lib == kModelLibNam) {
            const char* gear = StringOf(slot, "gear_type");
            if (std::strcmp(gear, "stomp") != 0 && std::strcmp(gear, "head") != 0 && std::strcmp(gear, "durovor") != 0) {
                std::printf("%s gear_type が不正: index=%ld \"%s\" (stomp / head / durovor のいずれか)\n", l.tag, long(i),
                            gear);
                return kListBadGearOrFormat;
            }
        }
        // Tests the presence of "kinds", not its content.
        if (lib == kModelLibDaz && !Json_GetItem(slot, "kinds")) {
            std::printf("%s kinds が無い: index=%ld \"%s\"\n", l.tag, long(i), name);
            return kListNoKinds;
        }
        const ModelPath path = PathOf(l, name);
        {
            BoardPath real(path.text);
            struct stat st;
            // stat follows links, so a link to a regular file passes while a folder or a device
            // does not.
            if (!real.ok() || ::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                return kListNoModelFile;
        }
        const int32_t code = CheckModelFile(lib, l, slot, name, path.text);
        if (code != kListOk)
            return code;
        // Pushes the model data to storage before a list that names it can be committed. A failure
        // is logged and does not reject the list.
        if (SyncPath(path.text, false) != 0)
            std::printf("%s モデルを確定できなかった(続行する): %s\n", l.tag, path.text);
        r->slot = -1;
    }
    r->slot = -1;
    return kListOk;
}

// Leaves the output untouched on failure. An existing file of length 0 succeeds with an empty
// vector, which is why Commit tests for empty too.
bool ReadFile(const char* path, std::vector<char>* out)
{
    FileReadState state;
    std::size_t len = 0;
    char* data = FileRead_Whole(path, &state, &len);
    if (!data)
        return false;
    out->assign(data, data + len);
    std::free(data);
    return true;
}

}  // namespace

const char* SlotList_Folder(ModelLib lib)
{
    return Info(lib).folder;
}

const char* SlotList_ListPath(ModelLib lib)
{
    return Info(lib).list;
}

const char* SlotList_NewPath(ModelLib lib)
{
    return Info(lib).newPath;
}

const char* SlotList_ClaimPath(ModelLib lib)
{
    return Info(lib).claim;
}

const char* SlotList_TmpPath(ModelLib lib)
{
    return Info(lib).tmp;
}

uint32_t SlotList_Category(ModelLib lib)
{
    return Info(lib).category;
}

int SlotList_FileNameOk(ModelLib lib, const char* name)
{
    const char* ext = Info(lib).ext;
    if (!name)
        return 0;
    const std::size_t len = std::strlen(name);
    const std::size_t extLen = std::strlen(ext);
    // The name needs at least one character before the extension: "a.kir" passes with 5 against 4,
    // ".kir" alone fails.
    if (len < 1 || len > 63 || len <= extLen)
        return 0;
    // Rejects ".." anywhere, so "a..kir" fails although it holds no separator.
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strstr(name, ".."))
        return 0;
    // The comparison is case-sensitive: "a.KIR" is refused.
    return std::strcmp(name + len - extLen, ext) == 0 ? 1 : 0;
}

// Writes the id on success alone, so after a 0 the caller's variable still has its old value.
// "0x17" gives 1 * 16 + 7 = 23.
int SlotList_ParseTypeId(const char* text, uint32_t* id)
{
    if (!text || !id)
        return 0;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s", text);
    const char* p = buf;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    // Catches the empty text and a bare "0x".
    if (!*p)
        return 0;
    uint64_t v = 0;
    for (; *p; ++p) {
        int d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else
            return 0;
        v = v * 16 + uint64_t(d);
        // Tested after each digit, so the 64-bit value stays below 2^36 and cannot wrap, however
        // many digits follow.
        if (v > 0xFFFFFFFFull)
            return 0;
    }
    *id = uint32_t(v);
    return 1;
}

// On success the list stays under its claimed name, ready for Commit. When reading, parsing or
// checking fails, GiveBack undoes the claim. A null result is allowed; the details then go to a
// local that is dropped.
int SlotList_Validate(ModelLib lib, SlotListResult* result)
{
    SlotListResult local;
    SlotListResult* r = result ? result : &local;
    *r = {kListOk, -1, 0};
    if (lib >= kModelLibCount)
        return -1;
    const LibInfo& l = Info(lib);
    if (!Claim(l)) {
        r->code = kListNoFile;
        return -1;
    }
    cJSON* root = nullptr;
    {
        FileReadState state;
        char* text = FileRead_Whole(l.claim, &state, nullptr);
        if (!text) {
            GiveBack(l);
            r->code = kListNoFile;
            return -1;
        }
        root = Json_Parse(text);
        std::free(text);
    }
    if (!root) {
        GiveBack(l);
        r->code = kListBadJson;
        return -1;
    }
    r->code = CheckList(lib, l, root, r);
    // The tree has to outlive CheckList, which works with string pointers into it.
    Json_Delete(root);
    if (r->code != kListOk) {
        GiveBack(l);
        return -1;
    }
    return 0;
}

// Order matters here: keep the old list, sync the claimed file, rename it, sync the folder. If a
// later step fails, the list in use is unchanged and the kept copy equals it, so a Rollback would
// write the same bytes again.
int SlotList_Commit(ModelLib lib)
{
    if (lib >= kModelLibCount)
        return -1;
    const LibInfo& l = Info(lib);
    Kept& kept = s_Kept[lib];
    // Dropped first, so that a failed read leaves no copy at all, not the one from an earlier
    // commit.
    kept.valid = false;
    kept.bytes.clear();
    // A missing old list does not stop the commit; it just takes away the way back.
    if (ReadFile(l.list, &kept.bytes) && !kept.bytes.empty())
        kept.valid = true;
    else
        std::printf("%s 旧スロット表を控えられなかった。戻せなくなる\n", l.tag);
    // Only the checked file is committed: the claimed one.
    if (SyncPath(l.claim, false) != 0) {
        std::printf("%s .new を確定できないため差し替えない: %s\n", l.tag, l.newPath);
        if (Exists(l.claim))
            GiveBack(l);
        return -1;
    }
    if (Rename(l.claim, l.list) != 0) {
        std::printf("%s 差し替えに失敗: %s\n", l.tag, l.newPath);
        GiveBack(l);
        return -1;
    }
    // The swap has already happened at this point, so the result of the sync does not change the
    // return value.
    SyncPath(l.folder, true);
    return 0;
}

// The kept copy stays valid afterwards, so a rollback can be repeated.
int SlotList_Rollback(ModelLib lib)
{
    if (lib >= kModelLibCount)
        return -1;
    const LibInfo& l = Info(lib);
    const Kept& kept = s_Kept[lib];
    if (!kept.valid)
        return -1;
    // Writes "<list>.tmp", fsyncs it, renames it over the list, fsyncs the folder.
    if (AtomicFile_Replace(l.list, kept.bytes.data(), kept.bytes.size(), nullptr) != kAtomicOk) {
        // Clears a temporary file that the failed replace may have left behind.
        Remove(l.tmp);
        std::printf("%s 旧スロット表へ戻せなかった\n", l.tag);
        return -1;
    }
    std::printf("%s 旧スロット表へ戻した\n", l.tag);
    return 0;
}

int SlotList_HasKeptCopy(ModelLib lib)
{
    return lib < kModelLibCount && s_Kept[lib].valid ? 1 : 0;
}

// Empties every slot while keeping slot numbers, type ids and family of the current list if that
// list is usable; otherwise it starts from a default layout of 50 slots. It does not touch the
// kept copy, so a later Rollback still restores the list from before the last commit.
int SlotList_Rebuild(ModelLib lib)
{
    if (lib != kModelLibIr && lib != kModelLibNam)
        return -1;
    const LibInfo& l = Info(lib);
    char family[8];
    std::snprintf(family, sizeof family, "%s", l.word);
    uint32_t category = l.category;
    std::vector<int> slotNo;
    std::vector<uint32_t> ids;

    bool usable = false;
    if (cJSON* cur = Json_LoadFile(l.list)) {
        const cJSON* slots = Json_GetItem(cur, "slots");
        const int n = cJSON_IsArray(slots) ? Json_GetArraySize(slots) : 0;
        // The ids are compared with the category found in the file; the library's own is the
        // default when the key is missing.
        const uint32_t cat = uint32_t(Json_GetInt(cur, "category", int(l.category)));
        usable = n >= 1 && n <= 50;
        for (int i = 0; usable && i < n; ++i) {
            const cJSON* slot = Json_GetArrayItem(slots, i);
            char text[16];
            ReadTypeText(slot, text);
            uint32_t id = 0;
            // One bad id makes the whole current list unusable; nothing is repaired slot by slot.
            if (!SlotList_ParseTypeId(text, &id) || id == 0 || (id >> 24) != cat) {
                usable = false;
                break;
            }
            slotNo.push_back(Json_GetInt(slot, "slot", i));
            ids.push_back(id);
        }
        if (usable) {
            // A list without "family" gives "" here, and the key is then left out of the new list
            // too.
            std::snprintf(family, sizeof family, "%s", StringOf(cur, "family"));
            category = cat;
            if (n != 50)
                std::printf("%s 枠数が出荷と違う表を引き継ぐ (%ld / 出荷は %d)\n", l.tag, long(n), 50);
        }
        Json_Delete(cur);
    }
    if (!usable) {
        std::printf("%s 現行のスロット表が使えないため作り直す: %s\n", l.tag, l.list);
        std::snprintf(family, sizeof family, "%s", l.word);
        category = l.category;
        // Drops the entries collected before the bad slot was met, so old and default ids do not
        // mix.
        slotNo.clear();
        ids.clear();
        for (int i = 0; i < 50; ++i) {
            slotNo.push_back(i);
            // Default ids are 0x10 apart: IR slot 3 gets 0x1B000000 + 0x30 = 0x1B000030.
            ids.push_back((l.category << 24) + uint32_t(i) * 0x10);
        }
    }

    cJSON* root = Json_CreateObject();
    if (family[0])
        Json_AddString(root, "family", family);
    Json_AddInt(root, "category", int(category));
    cJSON* arr = Json_CreateArray();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        cJSON* s = Json_CreateObject();
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", ids[i]);
        Json_AddInt(s, "slot", slotNo[i]);
        Json_AddString(s, "type_num", text);
        Json_AddString(s, "type_name", "");
        Json_AddString(s, "filename", "");
        Json_ArrayAppend(arr, s);
    }
    Json_AddItem(root, "slots", arr);
    const bool saved = Json_SaveFile(root, l.tmp) == 1;
    Json_Delete(root);
    // The order of the conditions is the order of the work: the temporary file is saved, synced,
    // then renamed over the list. The first failure stops the chain with the current list still in
    // place.
    if (!saved || SyncPath(l.tmp, false) != 0 || Rename(l.tmp, l.list) != 0) {
        Remove(l.tmp);
        std::printf("%s 空のスロット表を書けなかった\n", l.tag);
        return -1;
    }
    SyncPath(l.folder, true);
    std::printf("%s スロット表を全枠空きにした (%ld 枠)\n", l.tag, long(ids.size()));
    return 0;
}
