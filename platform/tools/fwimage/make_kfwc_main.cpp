// fx_make_kfwc: makes a signed firmware container (Kfwc) from typed entries.
//   fx_make_kfwc --key KEY.pem --out FILE [options]
//     --entry TYPE=FILE      an image entry, in table order (TYPE tf-a, fip, metadata, bootfs,
//                            rootfs, vendorfs, userfs or a number; userfs=@ is the list below)
//     --user-file PATH=FILE  a file of the userfs list (PATH as the record holds it); the
//                            list is the userfs entry (appended when no --entry userfs=@)
//     --userfs               a userfs entry even without files (an empty list)
//     --bare FILE            the body is FILE itself: no image table
//     --version-code N       the rollback code (default 0x01000000)
//     --version-text TEXT    the 16-character version text (default empty)
//     --board-id N --key-id N --param N (the entries' param word)
//     --body-set OFF=BYTE    changes a body byte before signing (repeatable)
//     --set OFF=BYTE         changes a container byte after signing (repeatable)
// The signature is made by "openssl dgst -sha256 -sign KEY" over the header
// with bytes 48..123 zeroed, followed by the body.
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Builds the container in stages through temporary files beside the output. The options become a
// list of entries, the body is written and patched, and its final size goes into a header whose
// signature area is still zero. That header and the body are signed by an openssl child process,
// the signature is put into the header, and the output is assembled from header and body. The
// order matters: body changes come before the signing, container changes after it.
extern char** environ;

namespace {
// One row of the image table; the order of the rows is also the order of the data in the body.
struct Entry {
    int type;
    std::string file;  // "@": the userfs list
};

// The index is the type number. Slot 0 is null, so searches start at 1: a string can't be compared
// with a null pointer.
const char* const kTypeNames[] = {nullptr, "tf-a", "fip", "metadata", "bootfs", "rootfs", "vendorfs", "userfs"};

// Ends the program, so callers go on without checking for failure.
[[noreturn]] void s_Die(const std::string& why)
{
    std::fprintf(stderr, "fx_make_kfwc: %s\n", why.c_str());
    std::exit(1);
}

// Base 0 takes decimal, 0x hex and leading-zero octal, so "010" is 8. Clearing errno first lets an
// overflow be told from an old error.
unsigned long long s_Number(const std::string& s)
{
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (s.empty() || *end || errno)
        s_Die("not a number: " + s);
    return v;
}

int s_Type(const std::string& s)
{
    for (int t = 1; t <= 7; ++t)
        if (s == kTypeNames[t])
            return t;
    return static_cast<int>(s_Number(s));
}

void s_Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void s_Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t s_FileSize(const std::string& f)
{
    // Opened at its end, so the position is the size.
    std::ifstream in(f, std::ios::binary | std::ios::ate);
    if (!in)
        s_Die("cannot read " + f);
    return static_cast<uint64_t>(in.tellg());
}

// Copies a file into out, with its CRC-32.
uint32_t s_Copy(const std::string& f, std::ofstream& out)
{
    std::ifstream in(f, std::ios::binary);
    if (!in)
        s_Die("cannot read " + f);
    std::vector<char> buf(1 << 16);
    uLong crc = crc32(0, nullptr, 0);
    // The last, short read sets the stream's fail state but still delivers bytes, so gcount
    // decides. 70000 bytes come as 65536 and then 4464.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        std::streamsize n = in.gcount();
        if (n <= 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
        out.write(buf.data(), n);
    }
    return static_cast<uint32_t>(crc);
}

void s_Patch(const std::string& file, uint64_t off, uint8_t byte)
{
    // Opening for input as well keeps the contents; output alone would empty the file.
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(off));
    f.put(static_cast<char>(byte));
    if (!f)
        s_Die("cannot change byte " + std::to_string(off));
}

std::pair<uint64_t, uint8_t> s_OffByte(const std::string& s)
{
    std::size_t eq = s.find('=');
    if (eq == std::string::npos)
        s_Die("want OFF=BYTE: " + s);
    // The byte keeps its low 8 bits: 0x1FF becomes 0xFF.
    return {s_Number(s.substr(0, eq)), static_cast<uint8_t>(s_Number(s.substr(eq + 1)))};
}

// Starts the program directly, with no shell, so spaces in a path need no quoting. Gives the exit
// status, or -1 when the program didn't start or was ended by a signal.
int s_Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int st = 0;
    // A signal can interrupt the wait; without the retry the child's status would be lost.
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string key, out, bare, version_text;
    uint32_t version_code = 0x01000000, board_id = 0, key_id = 1, param = 0;
    std::vector<Entry> entries;
    std::vector<std::pair<std::string, std::string>> user_files;
    bool userfs = false;
    std::vector<std::pair<uint64_t, uint8_t>> body_sets, sets;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i onto the value, so the loop doesn't read it as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                s_Die(a + " needs a value");
            return argv[++i];
        };
        if (a == "--key") key = value();
        else if (a == "--out") out = value();
        else if (a == "--bare") bare = value();
        else if (a == "--version-code") version_code = static_cast<uint32_t>(s_Number(value()));
        else if (a == "--version-text") version_text = value();
        else if (a == "--board-id") board_id = static_cast<uint32_t>(s_Number(value()));
        else if (a == "--key-id") key_id = static_cast<uint32_t>(s_Number(value()));
        else if (a == "--param") param = static_cast<uint32_t>(s_Number(value()));
        else if (a == "--userfs") userfs = true;
        else if (a == "--body-set") body_sets.push_back(s_OffByte(value()));
        else if (a == "--set") sets.push_back(s_OffByte(value()));
        else if (a == "--entry" || a == "--user-file") {
            std::string v = value();
            // The first equals sign splits, so the file name may contain more of them.
            std::size_t eq = v.find('=');
            if (eq == std::string::npos)
                s_Die(a + " wants NAME=FILE: " + v);
            if (a == "--entry")
                entries.push_back({s_Type(v.substr(0, eq)), v.substr(eq + 1)});
            else
                user_files.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else {
            s_Die("unknown option " + a + " (see the head of make_kfwc_main.cpp)");
        }
    }
    if (key.empty() || out.empty())
        s_Die("usage: fx_make_kfwc --key KEY.pem --out FILE [--entry TYPE=FILE]... [--user-file PATH=FILE]... [--bare FILE]");
    // The text fills header bytes 20 to 35; a longer one would run into the body size at 36.
    if (version_text.size() > 16)
        s_Die("the version text holds at most 16 characters");
    bool has_list = false;
    for (const Entry& e : entries)
        has_list |= e.file == "@";
    // An explicit userfs=@ keeps its place in the table; otherwise the list goes last.
    if ((userfs || !user_files.empty()) && !has_list)
        entries.push_back({7, "@"});
    if (bare.empty() && entries.empty())
        s_Die("no entries (--entry, --user-file, --userfs or --bare)");
    // 16 + 8 * 14 = 128, so eight rows fill the table's header exactly.
    if (entries.size() > 8)
        s_Die("at most 8 entries");

    // The body, in a file beside the output.
    const std::string body_file = out + ".body", msg_file = out + ".msg", sig_file = out + ".sig";
    {
        // The inner block closes the stream, so the bytes are on file before the patching and
        // measuring below.
        std::ofstream body(body_file, std::ios::binary | std::ios::trunc);
        if (!body)
            s_Die("cannot write " + body_file);
        if (!bare.empty()) {
            s_Copy(bare, body);
        } else {
            // The list's size must be known before it is written, because the table comes first.
            // One file of 100 bytes gives 16 + 264 + 100 = 380.
            uint64_t list_size = 16;
            for (auto& uf : user_files)
                list_size += 264 + s_FileSize(uf.second);
            uint8_t head[128] = {};
            std::memcpy(head, "KIMG", 4);
            s_Put16(head + 4, 1);
            s_Put16(head + 6, 128);
            head[8] = static_cast<uint8_t>(entries.size());
            // Offsets count from the start of the body. Entries of 1000 and 500 bytes land at 128
            // and 1128. The copy loop below must keep the same order with no gaps.
            uint64_t at = 128;
            for (std::size_t k = 0; k < entries.size(); ++k) {
                uint64_t size = entries[k].file == "@" ? list_size : s_FileSize(entries[k].file);
                // Each row is 14 bytes: type 2, offset 4, size 4, param 4.
                uint8_t* e = head + 16 + 14 * k;
                s_Put16(e, static_cast<uint32_t>(entries[k].type));
                s_Put32(e + 2, static_cast<uint32_t>(at));
                s_Put32(e + 6, static_cast<uint32_t>(size));
                s_Put32(e + 10, param);
                at += size;
            }
            body.write(reinterpret_cast<const char*>(head), sizeof head);
            for (const Entry& e : entries) {
                if (e.file != "@") {
                    s_Copy(e.file, body);
                    continue;
                }
                uint8_t lh[16] = {};
                std::memcpy(lh, "UFS1", 4);
                s_Put32(lh + 4, static_cast<uint32_t>(user_files.size()));
                body.write(reinterpret_cast<const char*>(lh), sizeof lh);
                for (auto& uf : user_files) {
                    uint8_t rec[264] = {};
                    // The path field has 256 bytes, so 255 characters leave a closing zero.
                    if (uf.first.size() > 255)
                        s_Die("a user file path holds at most 255 characters");
                    std::memcpy(rec, uf.first.data(), uf.first.size());
                    // The record with the CRC goes before the data, so the file is read twice:
                    // once into nothing for its CRC, then into the body. It must not change in
                    // between.
                    std::ofstream sink("/dev/null", std::ios::binary);
                    uint32_t crc = s_Copy(uf.second, sink);
                    s_Put32(rec + 256, static_cast<uint32_t>(s_FileSize(uf.second)));
                    s_Put32(rec + 260, crc);
                    body.write(reinterpret_cast<const char*>(rec), sizeof rec);
                    s_Copy(uf.second, body);
                }
            }
        }
        if (!body)
            s_Die("cannot write " + body_file);
    }
    // Done before the body is measured and signed, so the size and signature take in the changes.
    for (auto& bs : body_sets)
        s_Patch(body_file, bs.first, bs.second);
    const uint64_t body_size = s_FileSize(body_file);

    // Bytes 48 to 123 must still be zero when the message is signed; checking a container means
    // zeroing them again.
    uint8_t header[128] = {};
    std::memcpy(header, "KFWC", 4);
    s_Put16(header + 4, 1);
    s_Put16(header + 6, 128);
    s_Put32(header + 8, 1);
    s_Put32(header + 12, 1);
    s_Put32(header + 16, version_code);
    std::memcpy(header + 20, version_text.data(), version_text.size());
    s_Put32(header + 36, static_cast<uint32_t>(body_size));
    s_Put32(header + 40, static_cast<uint32_t>(body_size >> 32));
    s_Put32(header + 44, key_id);
    // Only the low byte of the id is kept. It lies past the zeroed range, so the signature covers
    // it.
    header[124] = static_cast<uint8_t>(board_id);
    {
        std::ofstream msg(msg_file, std::ios::binary | std::ios::trunc);
        msg.write(reinterpret_cast<const char*>(header), sizeof header);
        s_Copy(body_file, msg);
        if (!msg)
            s_Die("cannot write " + msg_file);
    }
    if (s_Run({"openssl", "dgst", "-sha256", "-sign", key, "-out", sig_file, msg_file}) != 0)
        s_Die("openssl could not sign with " + key);
    std::ifstream sig_in(sig_file, std::ios::binary);
    std::vector<char> sig((std::istreambuf_iterator<char>(sig_in)), std::istreambuf_iterator<char>());
    // 52 + 72 = 124, so a longer signature would overwrite the board id. An ECDSA P-256 signature
    // in DER fits; a 2048-bit RSA one, at 256 bytes, is refused here.
    if (sig.empty() || sig.size() > 72)
        s_Die("unexpected signature length " + std::to_string(sig.size()));
    s_Put32(header + 48, static_cast<uint32_t>(sig.size()));
    std::memcpy(header + 52, sig.data(), sig.size());
    {
        std::ofstream o(out, std::ios::binary | std::ios::trunc);
        o.write(reinterpret_cast<const char*>(header), sizeof header);
        s_Copy(body_file, o);
        if (!o)
            s_Die("cannot write " + out);
    }
    // The output stream is closed by now, so these changes land on the finished file, and the
    // signature doesn't take them into account.
    for (auto& s : sets)
        s_Patch(out, s.first, s.second);
    std::remove(body_file.c_str());
    std::remove(msg_file.c_str());
    std::remove(sig_file.c_str());
    return 0;
}
