// Typed getters, builders, file loading and saving of the JSON layer.
#include "fxcore/core/base/json.h"

#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A parsed document that frees itself.
struct Doc {
    explicit Doc(const char* text) : tree(Json_Parse(text)) {}
    // Also runs after a failed parse, when tree is null; Json_Delete takes null.
    ~Doc() { Json_Delete(tree); }
    cJSON* tree;
};

// {"v": <value>} parsed; the item is "v".
struct One : Doc {
    // The value is pasted in as JSON text, so a string must bring its own quotes: R"("abc")" gives
    // {"v":"abc"}. The temporary string lives until the initializer is done, long enough for the
    // parse.
    explicit One(const std::string& value) : Doc(("{\"v\":" + value + "}").c_str()) {}
    // The item still belongs to the tree, so it must not be used after this object is gone.
    cJSON* item() const { return Json_GetItem(tree, "v"); }
};

// Compact text makes two trees comparable as strings, member order included. A failed print gives
// "".
std::string Unformatted(const cJSON* tree)
{
    char* s = cJSON_PrintUnformatted(tree);
    std::string out = s ? s : "";
    // cJSON allocated the text, so it goes back through cJSON's own free, after the copy into out.
    cJSON_free(s);
    return out;
}

// Runs a save while capturing what it prints.
int SaveCaptured(const cJSON* tree, const std::string& path, std::string* log)
{
    // gtest allows one stdout capture at a time, so the capture is started and ended in here and a
    // caller must not have one open.
    testing::internal::CaptureStdout();
    int rc = Json_SaveFile(tree, path.c_str());
    *log = testing::internal::GetCapturedStdout();
    return rc;
}

}  // namespace

TEST(JsonGetters, DefaultsForMissingMembersAndNullArguments)
{
    Doc d(R"({"n": 5, "s": "x", "o": {}, "a": [1]})");
    ASSERT_NE(d.tree, nullptr);
    char buf[8];

    EXPECT_EQ(Json_GetInt(d.tree, "missing", 17), 17);
    EXPECT_EQ(Json_GetInt(nullptr, "n", 17), 17);
    EXPECT_EQ(Json_GetInt(d.tree, nullptr, 17), 17);
    EXPECT_EQ(Json_GetFloat(d.tree, "missing", 2.5f), 2.5f);
    EXPECT_EQ(Json_GetFloat(nullptr, "n", 2.5f), 2.5f);
    EXPECT_EQ(Json_GetBool(d.tree, "missing"), 0);
    EXPECT_EQ(Json_GetBool(nullptr, "n"), 0);
    EXPECT_EQ(Json_GetItem(nullptr, "n"), nullptr);
    EXPECT_EQ(Json_GetItem(d.tree, nullptr), nullptr);

    // The junk makes sure that the empty string checked below was written by the getter and not
    // left from before.
    std::strcpy(buf, "junk");
    Json_GetString(d.tree, "missing", buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "junk");
    Json_GetString(d.tree, "n", buf, sizeof buf);  // a number is not a string
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "junk");
    Json_GetString(nullptr, "s", buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    // There is no result to compare; the call passes by returning.
    Json_GetString(d.tree, "s", nullptr, 8);  // no buffer: nothing happens

    // Objects, arrays, booleans and null give the default for numbers.
    for (const char* key : {"o", "a"}) {
        // The negative default cannot be confused with a 0 from a conversion.
        EXPECT_EQ(Json_GetInt(d.tree, key, -3), -3) << key;
        EXPECT_EQ(Json_GetFloat(d.tree, key, -3.0f), -3.0f) << key;
    }
    // Getters work on members of an array's elements too, and not on the array itself.
    EXPECT_EQ(Json_GetInt(Json_GetItem(d.tree, "a"), "n", 9), 9);
}

TEST(JsonGetters, TypedGettersIgnoreCaseGetItemDoesNot)
{
    Doc d(R"({"Volume": 42, "Name": "Clean", "Bypass": true, "Gain": 1.5})");
    ASSERT_NE(d.tree, nullptr);
    EXPECT_EQ(Json_GetInt(d.tree, "volume", -1), 42);
    EXPECT_EQ(Json_GetInt(d.tree, "VOLUME", -1), 42);
    EXPECT_EQ(Json_GetFloat(d.tree, "gAIN", 0.0f), 1.5f);
    EXPECT_EQ(Json_GetBool(d.tree, "bypass"), 1);
    char buf[16];
    Json_GetString(d.tree, "name", buf, sizeof buf);
    EXPECT_STREQ(buf, "Clean");

    EXPECT_EQ(Json_GetItem(d.tree, "volume"), nullptr);
    EXPECT_EQ(Json_GetItem(d.tree, "VOLUME"), nullptr);
    // The exact spelling finds the member, so the two nulls above come from the letter case and
    // not from a missing member.
    const cJSON* exact = Json_GetItem(d.tree, "Volume");
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(Json_ItemToInt(exact, -1), 42);
}

// Each row is converted twice, from the item itself and through the getter by name, and both must
// agree. A default of -1 tells "not convertible" apart from a converted 0: true gives -1, while
// "abc" gives 0.
TEST(JsonConvert, IntegerView)
{
    struct Case {
        const char* value;
        int def;
        int want;
    } cases[] = {
        {"7", -1, 7},
        {"-12", -1, -12},
        {"3.9", -1, 3},   // truncated toward zero
        {"-3.9", -1, -3},
        {"1e12", -1, INT_MAX},  // saturated
        {"-1e12", -1, INT_MIN},
        {"2147483647", -1, INT_MAX},
        {"-2147483648", -1, INT_MIN},
        {R"("  42")", -1, 42},   // leading blanks
        {R"("\t\n 8")", -1, 8},
        {R"(" -7")", -1, -7},
        {R"("+5")", -1, 5},
        {R"("12abc")", -1, 12},  // digits then letters: the digits
        {R"("abc")", -1, 0},     // letters: 0, not the default
        {R"("")", -1, 0},
        {R"("0x10")", -1, 0},    // base 10 only
        {R"("3.9")", -1, 3},
        {R"("99999999999")", -1, INT_MAX},  // saturated like a number
        {R"("-99999999999")", -1, INT_MIN},
        {"true", -1, -1},
        {"false", -1, -1},
        {"null", -1, -1},
        {"[1]", -1, -1},
        {"{}", 23, 23},
    };
    for (const Case& c : cases) {
        One d(c.value);
        ASSERT_NE(d.tree, nullptr) << c.value;
        EXPECT_EQ(Json_ItemToInt(d.item(), c.def), c.want) << c.value;
        // The member is "v"; asking for "V" sends each row through the caseless lookup as well.
        EXPECT_EQ(Json_GetInt(d.tree, "V", c.def), c.want) << c.value;
    }
    // A null item counts as missing and gives the default.
    EXPECT_EQ(Json_ItemToInt(nullptr, 11), 11);
}

// The wanted values are compared exactly, without a tolerance. That works because they are either
// exact in binary, such as 1.5, or narrowed from the same double, such as 0.1. 1e40 is above the
// float maximum of about 3.4e38 and becomes infinity on both sides.
TEST(JsonConvert, FloatView)
{
    struct Case {
        const char* value;
        float def;
        float want;
    } cases[] = {
        {"1.5", -1.0f, 1.5f},
        {"0.1", -1.0f, static_cast<float>(0.1)},  // the double narrowed
        {"-4", -1.0f, -4.0f},
        {"1e40", -1.0f, static_cast<float>(1e40)},
        {R"("2.25")", -1.0f, 2.25f},
        {R"("  -0.5")", -1.0f, -0.5f},
        {R"("1e3x")", -1.0f, 1000.0f},
        {R"("abc")", -1.0f, 0.0f},
        {R"("")", -1.0f, 0.0f},
        {"true", -1.0f, -1.0f},
        {"null", 7.5f, 7.5f},
        {"[]", 7.5f, 7.5f},
    };
    for (const Case& c : cases) {
        One d(c.value);
        ASSERT_NE(d.tree, nullptr) << c.value;
        EXPECT_EQ(Json_ItemToFloat(d.item(), c.def), c.want) << c.value;
        EXPECT_EQ(Json_GetFloat(d.tree, "v", c.def), c.want) << c.value;
    }
    EXPECT_EQ(Json_ItemToFloat(nullptr, 0.25f), 0.25f);
}

// Only the JSON value true and the string "true" in any letter case give 1. The whole string has
// to match, so "true " with a trailing blank gives 0, and numbers are not read as booleans, so 1
// gives 0.
TEST(JsonConvert, Bool)
{
    struct Case {
        const char* value;
        int want;
    } cases[] = {
        {"true", 1},        {R"("TRUE")", 1},  {R"("True")", 1},  {R"("tRuE")", 1},
        {R"("true")", 1},   {"false", 0},      {"1", 0},          {"0", 0},
        {R"("1")", 0},      {R"("yes")", 0},   {R"("true ")", 0}, {R"("truex")", 0},
        {R"("")", 0},       {"null", 0},       {"{}", 0},         {"[true]", 0},
    };
    for (const Case& c : cases) {
        One d(c.value);
        ASSERT_NE(d.tree, nullptr) << c.value;
        EXPECT_EQ(Json_GetBool(d.tree, "v"), c.want) << c.value;
    }
}

TEST(JsonConvert, StringCopiesAreCutAndTerminated)
{
    struct Case {
        const char* value;
        std::size_t size;
        const char* want;
        // What Json_ItemToString returns: 1 for a string item, even when the text was cut, and 0
        // for other types.
        int rc;
    } cases[] = {
        {R"("abcdef")", 4, "abc", 1},  // six characters into 4 bytes
        {R"("abc")", 4, "abc", 1},
        {R"("abcd")", 4, "abc", 1},
        {R"("ab")", 4, "ab", 1},
        {R"("")", 4, "", 1},
        {R"("abcdef")", 1, "", 1},
        {R"("日本")", 16, "日本", 1},
        {"12", 4, "", 0},
        {"true", 4, "", 0},
        {"null", 4, "", 0},
    };
    for (const Case& c : cases) {
        One d(c.value);
        ASSERT_NE(d.tree, nullptr) << c.value;
        char buf[20];
        // The '#' fill shows which bytes were written. The buffer has 20 bytes and the largest
        // size in the table is 16, so buf[c.size] stays inside it.
        std::memset(buf, '#', sizeof buf);
        Json_GetString(d.tree, "v", buf, c.size);
        EXPECT_STREQ(buf, c.want) << c.value;
        if (c.rc) {
            // The last byte is set even when the text is shorter: "ab" with size 4 ends at buf[2],
            // and buf[3] must be NUL too. Items that are not strings are only required to give an
            // empty text.
            EXPECT_EQ(buf[c.size - 1], '\0') << c.value;  // terminated at the last byte
        }
        EXPECT_EQ(buf[c.size], '#') << c.value;  // nothing past the buffer

        // Filled again, so that the text left by Json_GetString cannot pass for the result of
        // Json_ItemToString.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(Json_ItemToString(d.item(), buf, c.size), c.rc) << c.value;
        EXPECT_STREQ(buf, c.want) << c.value;
        EXPECT_EQ(buf[c.size], '#') << c.value;
    }
    One d(R"("abc")");
    char buf[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(Json_ItemToString(d.item(), nullptr, 4), 0);
    // With size 0 there is no room even for the terminator, so the call reports 0 and writes
    // nothing.
    EXPECT_EQ(Json_ItemToString(d.item(), buf, 0), 0);
    EXPECT_EQ(buf[0], '#');  // size 0: untouched
    Json_GetString(d.tree, "v", buf, 0);
    EXPECT_EQ(buf[0], '#');
    // A null item with a usable buffer still empties the buffer, so the caller can read it without
    // looking at the result.
    EXPECT_EQ(Json_ItemToString(nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

// Adding or appending an item hands it to its parent. The array and its elements therefore go away
// with the one Json_Delete of root, and deleting them separately would free them twice.
TEST(JsonTree, BuildersSettersAndArrays)
{
    cJSON* root = Json_CreateObject();
    ASSERT_NE(root, nullptr);
    Json_AddString(root, "name", "Lead");
    Json_AddInt(root, "level", -20);
    // A double holds INT_MAX exactly, so it is printed and read back without rounding.
    Json_AddInt(root, "big", INT_MAX);
    Json_AddBool(root, "on", 1);
    Json_AddBool(root, "off", 0);
    cJSON* arr = Json_CreateArray();
    ASSERT_NE(arr, nullptr);
    Json_ArrayAppend(arr, cJSON_CreateNumber(1));
    Json_ArrayAppend(arr, cJSON_CreateString("two"));
    // From here on arr belongs to root; the pointer stays usable as long as root lives.
    Json_AddItem(root, "list", arr);

    // Null arguments do nothing.
    Json_AddString(nullptr, "k", "v");
    Json_AddString(root, nullptr, "v");
    Json_AddString(root, "k", nullptr);
    Json_AddInt(nullptr, "k", 1);
    Json_AddBool(root, nullptr, 1);
    Json_AddItem(root, "k", nullptr);
    Json_ArrayAppend(nullptr, nullptr);
    Json_ArrayAppend(arr, nullptr);
    Json_SetBool(nullptr, "k", 1);
    Json_SetString(root, "k", nullptr);
    Json_SetString(root, nullptr, "v");

    // Compared after the calls with null arguments, so a stray "k" member or array element from
    // one of them would show up here.
    EXPECT_EQ(Unformatted(root),
              R"({"name":"Lead","level":-20,"big":2147483647,"on":true,"off":false,"list":[1,"two"]})");
    EXPECT_EQ(Json_GetInt(root, "big", 0), INT_MAX);

    // Setters replace a member matched without case, or add it.
    Json_SetBool(root, "ON", 0);
    Json_SetBool(root, "name", 1);  // replaces a string by a boolean
    Json_SetBool(root, "new", 1);
    Json_SetString(root, "LEVEL", "x");
    Json_SetString(root, "label", "y");
    // Six members were there before: name, level, big, on, off and list. "new" and "label" are
    // added, which makes 8, while "ON", "name" and "LEVEL" hit existing members and must not add a
    // second one.
    EXPECT_EQ(Json_GetArraySize(root), 8);
    EXPECT_EQ(Json_GetBool(root, "on"), 0);
    EXPECT_EQ(Json_GetBool(root, "name"), 1);
    EXPECT_EQ(Json_GetBool(root, "new"), 1);
    char buf[8];
    Json_GetString(root, "level", buf, sizeof buf);
    EXPECT_STREQ(buf, "x");
    Json_GetString(root, "label", buf, sizeof buf);
    EXPECT_STREQ(buf, "y");

    const cJSON* list = Json_GetItem(root, "list");
    EXPECT_EQ(Json_GetArraySize(list), 2);
    EXPECT_EQ(Json_ItemToInt(Json_GetArrayItem(list, 0), -1), 1);
    char two[8];
    EXPECT_EQ(Json_ItemToString(Json_GetArrayItem(list, 1), two, sizeof two), 1);
    EXPECT_STREQ(two, "two");
    // Indexes run from 0 to size - 1, so with two elements both 2 and -1 give null.
    EXPECT_EQ(Json_GetArrayItem(list, 2), nullptr);
    EXPECT_EQ(Json_GetArrayItem(list, -1), nullptr);
    EXPECT_EQ(Json_GetArrayItem(nullptr, 0), nullptr);
    EXPECT_EQ(Json_GetArraySize(nullptr), 0);
    Json_Delete(root);
    Json_Delete(nullptr);
}

TEST(JsonTree, Parse)
{
    EXPECT_EQ(Json_Parse(nullptr), nullptr);
    // In order: empty, only blanks, an unclosed object, a missing value, a trailing comma, a bare
    // word and a missing colon.
    for (const char* bad : {"", "   ", "{", "{\"a\":}", "[1,]", "nope", "{\"a\" 1}"})
        EXPECT_EQ(Json_Parse(bad), nullptr) << bad;
    Doc d(" [1, 2, {\"k\": \"v\"}] ");
    ASSERT_NE(d.tree, nullptr);
    // The nested object counts as one element; its own member is not counted.
    EXPECT_EQ(Json_GetArraySize(d.tree), 3);
}

TEST(JsonFile, LoadThroughTheBoardFolder)
{
    // The JSON functions and board.write take paths as the program on the board sees them, while
    // std::filesystem needs the real location from board.path().
    TestBoard board("", false);
    board.write("/usr/local/R382/a.json", "{\n\t\"x\": 3\n}\n");
    board.write("/usr/local/R382/empty.json", "");
    board.write("/usr/local/R382/bad.json", "{\"x\": ");
    board.write("/usr/local/R382/blank.json", " \n\t\n");
    // A folder with a file's name: the path exists, but it cannot be read as a file.
    fs::create_directories(board.path("/usr/local/R382/dir.json"));

    cJSON* t = Json_LoadFile("/usr/local/R382/a.json");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Json_GetInt(t, "x", -1), 3);
    Json_Delete(t);

    // The caller gets the same null for an empty, cut off, blank or missing file and for a folder.
    for (const char* path : {"/usr/local/R382/empty.json", "/usr/local/R382/bad.json",
                             "/usr/local/R382/blank.json", "/usr/local/R382/dir.json",
                             "/usr/local/R382/missing.json"})
        EXPECT_EQ(Json_LoadFile(path), nullptr) << path;
    EXPECT_EQ(Json_LoadFile(nullptr), nullptr);
}

TEST(JsonFile, SaveWritesFormattedTextAndReplaces)
{
    TestBoard board("", false);
    const std::string path = "/usr/local/R382/g.json";
    // The old text is there to be replaced completely; the exact comparison below would show any
    // rest of it.
    board.write(path, "old content");

    cJSON* t = Json_CreateObject();
    Json_AddString(t, "name", "Amp");
    Json_AddInt(t, "level", 7);
    cJSON* inner = Json_CreateObject();
    Json_AddBool(inner, "on", 1);
    // inner belongs to t from here and is freed with it.
    Json_AddItem(t, "fx", inner);

    std::string log;
    ASSERT_EQ(SaveCaptured(t, path, &log), 1);
    EXPECT_EQ(log, "");
    // This is cJSON's formatted layout: a tab per level, a tab after each colon and no newline at
    // the end.
    EXPECT_EQ(board.read(path), "{\n\t\"name\":\t\"Amp\",\n\t\"level\":\t7,\n\t\"fx\":\t{\n\t\t\"on\":\ttrue\n\t}\n}");
    // The text is written under the name with ".tmp" and then renamed, so after a successful save
    // the temporary name must be gone.
    EXPECT_FALSE(fs::exists(board.path(path + ".tmp")));

    cJSON* back = Json_LoadFile(path.c_str());
    ASSERT_NE(back, nullptr);
    // Both trees are printed compactly, so this compares the contents and not the layout of the
    // file.
    EXPECT_EQ(Unformatted(back), Unformatted(t));
    Json_Delete(back);

    // A file at the top of the board and a new file next to an old one.
    ASSERT_EQ(SaveCaptured(t, "/top.json", &log), 1);
    EXPECT_TRUE(fs::exists(board.path("/top.json")));
    ASSERT_EQ(SaveCaptured(t, "/usr/local/R382/new.json", &log), 1);
    EXPECT_EQ(board.read("/usr/local/R382/new.json"), board.read(path));

    // Null arguments fail quietly.
    EXPECT_EQ(SaveCaptured(nullptr, path, &log), 0);
    EXPECT_EQ(log, "");
    // Captured by hand, because SaveCaptured takes a std::string and cannot pass a null path.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Json_SaveFile(t, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Json_Delete(t);
}

TEST(JsonFile, SavePathLengthLimit)
{
    TestBoard board("", false);
    // "/" + 200 + "/" + 200 + "/" = 403 characters of folders.
    const std::string dir = "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
    // The folders exist, so the longer name can only fail for its length. Each folder name has 200
    // characters, below the usual limit of 255 for one name.
    fs::create_directories(board.path(dir));
    const std::string fits = dir + "/" + std::string(99, 'f') + ".json";   // 507: ".tmp" makes 511
    const std::string over = dir + "/" + std::string(100, 'f') + ".json";  // 508: ".tmp" makes 512
    // Guards the sums: 403 + 99 + 5 = 507. With ".tmp" that is 511 characters, or 512 bytes with
    // the NUL; one more character is refused.
    ASSERT_EQ(fits.size(), 507u);
    ASSERT_EQ(over.size(), 508u);

    Doc d("{\"a\": 1}");
    std::string log;
    EXPECT_EQ(SaveCaptured(d.tree, fits, &log), 1) << log;
    EXPECT_TRUE(fs::exists(board.path(fits)));

    EXPECT_EQ(SaveCaptured(d.tree, over, &log), 0);
    // The message names the final path, not the temporary one, and no "Save aborted" line follows.
    EXPECT_EQ(log, "[Json] Save Failed: path too long (" + over + ")\n");
    EXPECT_FALSE(fs::exists(board.path(over)));
    // The length is refused before a file is made, so no temporary file is left either.
    EXPECT_FALSE(fs::exists(board.path(over + ".tmp")));
}

TEST(JsonFile, OpenFailuresLeaveTheOldFile)
{
    TestBoard board("", false);
    Doc d("{\"new\": true}");
    // The second case uses this file as if it were a folder, which makes the open fail with "Not a
    // directory".
    board.write("/usr/local/R382/plain", "a regular file");
    board.write("/usr/local/R382/kept.json", "{\"old\": true}");
    fs::create_directories(board.path("/usr/local/R382/kept.json.tmp"));  // the temporary name is taken

    struct Case {
        const char* path;
        const char* error;
    } cases[] = {
        {"/usr/local/R382/nofolder/x.json", "No such file or directory"},
        {"/usr/local/R382/plain/x.json", "Not a directory"},
        {"/usr/local/R382/kept.json", "Is a directory"},
    };
    for (const Case& c : cases) {
        std::string log;
        EXPECT_EQ(SaveCaptured(d.tree, c.path, &log), 0) << c.path;
        // The first line names the temporary file that could not be opened, the second one the
        // target that was kept.
        EXPECT_EQ(log, std::string("[Json] Save Failed: open ") + c.path + ".tmp (" + c.error + ")\n" +
                           "[Json] Save aborted. " + c.path + " は変更していません\n");
    }
    EXPECT_EQ(board.read("/usr/local/R382/kept.json"), "{\"old\": true}");
    EXPECT_EQ(board.read("/usr/local/R382/plain"), "a regular file");
    // A save does not create missing parent folders.
    EXPECT_FALSE(fs::exists(board.path("/usr/local/R382/nofolder")));
}

TEST(JsonFile, WriteFailureRemovesTheTemporaryFile)
{
    TestBoard board("", false);
    const std::string path = "/usr/local/R382/w.json";
    board.write(path, "{\"old\": 1}");
    cJSON* t = Json_CreateObject();
    // 4096 characters are well above the limit of 1024 bytes set below, so the write cannot
    // complete.
    Json_AddString(t, "text", std::string(4096, 'x').c_str());

    // A file-size limit makes the write fail with EFBIG (it leaves room for the captured log).
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 1024;
    // By default SIGXFSZ ends the process. It must be ignored before the limit is set, so that the
    // write returns an error instead.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string log;
    // The result is kept and checked only after the limit and the handler are restored, so the
    // checks run under normal conditions even when one fails.
    int rc = SaveCaptured(t, path, &log);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(log, "[Json] Save Failed: write " + path + ".tmp (" + std::strerror(EFBIG) + ")\n" +
                       "[Json] Save aborted. " + path + " は変更していません\n");
    EXPECT_EQ(board.read(path), "{\"old\": 1}");
    // The half-written temporary file is removed, and the old target above is still complete.
    EXPECT_FALSE(fs::exists(board.path(path + ".tmp")));
    Json_Delete(t);
}

TEST(JsonFile, RenameFailureHasNoAbortLine)
{
    TestBoard board("", false);
    const std::string path = "/usr/local/R382/taken";
    fs::create_directories(board.path(path + "/inside"));  // a folder in the way
    Doc d("{}");
    std::string log;
    // The name with ".tmp" is free, so open and write succeed and only the rename fails, since a
    // file cannot replace a folder.
    EXPECT_EQ(SaveCaptured(d.tree, path, &log), 0);
    EXPECT_EQ(log, "[Json] Save Failed: rename -> " + path + " (Is a directory)\n");
    EXPECT_TRUE(fs::is_directory(board.path(path + "/inside")));
    EXPECT_FALSE(fs::exists(board.path(path + ".tmp")));
}

TEST(JsonFile, FolderWithoutWritePermission)
{
    // The permission bits do not stop root, so the open would succeed and the expected message
    // would not appear.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes regardless of permissions";
    TestBoard board("", false);
    const std::string path = "/ro/g.json";
    board.write(path, "{\"old\": 1}");
    // Read and execute still let names in the folder be looked up, but creating the temporary file
    // needs write permission.
    fs::permissions(board.path("/ro"), fs::perms::owner_read | fs::perms::owner_exec);
    Doc d("{}");
    std::string log;
    EXPECT_EQ(SaveCaptured(d.tree, path, &log), 0);
    // Put back before the checks, so the folder does not stay read-only whatever they find.
    fs::permissions(board.path("/ro"), fs::perms::owner_all);
    EXPECT_EQ(log, "[Json] Save Failed: open " + path + ".tmp (Permission denied)\n[Json] Save aborted. " + path +
                       " は変更していません\n");
    EXPECT_EQ(board.read(path), "{\"old\": 1}");
}
