// Runs every registered test in order and reports like GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Only the pointers are kept; the macros pass string literals, which live as long as the program.
struct Entry {
    const char* suite;
    const char* name;
    fxtest::Factory make;
};

constexpr int kMaxTests = 512;
Entry s_Tests[kMaxTests];
// Constant-initialised, so it is already 0 when static initialisers in other files call Register.
int s_Count = 0;
int s_Failures = 0;  // in the running test

}  // namespace

int fxtest::Register(const char* suite, const char* name, Factory make)
{
    if (s_Count < kMaxTests)
        s_Tests[s_Count++] = Entry{suite, name, make};
    return s_Count;
}

void fxtest::Fail(const char* file, int line, const std::string& text)
{
    std::printf("%s:%d: Failure\n%s\n", file, line, text.c_str());
    s_Failures++;
}

int fxtest::RunAll(void)
{
    int failed = 0;
    std::printf("[==========] Running %d tests.\n", s_Count);
    for (int i = 0; i < s_Count; i++) {
        std::printf("[ RUN      ] %s.%s\n", s_Tests[i].suite, s_Tests[i].name);
        // Cleared before the object is built, so failures in its constructor or SetUp count for
        // this test.
        s_Failures = 0;
        testing::Test* t = s_Tests[i].make();
        t->SetUp();
        // A failed check in SetUp skips the body, but TearDown and the delete still run.
        if (s_Failures == 0)
            t->TestBody();
        t->TearDown();
        delete t;
        // Read after the delete, so failures during TearDown or destruction count too.
        if (s_Failures) {
            failed++;
            std::printf("[  FAILED  ] %s.%s\n", s_Tests[i].suite, s_Tests[i].name);
        } else {
            std::printf("[       OK ] %s.%s\n", s_Tests[i].suite, s_Tests[i].name);
        }
    }
    std::printf("[==========] %d tests ran.\n", s_Count);
    if (failed)
        std::printf("[  FAILED  ] %d tests.\n", failed);
    else
        std::printf("[  PASSED  ] %d tests.\n", s_Count);
    std::fflush(stdout);
    return failed ? 1 : 0;
}
