/*
 * Turns each test into a class that registers itself during static initialisation, and each check
 * into one statement that reports only on failure. TEST hands a factory to Register; RunAll later
 * builds the object and calls SetUp, TestBody and TearDown. Within a body, a check macro evaluates
 * its operands into a Result, and a false one builds a Reporter whose assignment calls Fail. The
 * EXPECT forms then carry on, while the ASSERT forms return from the enclosing function.
 */
#pragma once
// The test runner of the portable test images: GoogleTest's TEST, TEST_F,
// EXPECT_* and ASSERT_* (with << messages), for code that runs unchanged on
// this computer under GoogleTest and on the M33 under qemu.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace testing {

class Test {
public:
    // Virtual because RunAll deletes the fixture through a Test pointer, and the derived
    // destructor has to run.
    virtual ~Test() = default;
    virtual void SetUp() {}
    virtual void TearDown() {}
    virtual void TestBody() = 0;
};

}  // namespace testing

namespace fxtest {

typedef testing::Test* (*Factory)(void);
int Register(const char* suite, const char* name, Factory make);
void Fail(const char* file, int line, const std::string& text);
// Runs every registered test in order; 0 when all passed (main, or a task).
int RunAll(void);

struct Message {
    // Accepts and drops a streamed value without formatting it, so types that have no printer
    // compile too.
    template <typename T>
    Message& operator<<(const T&) { return *this; }
};

struct Reporter {
    const char* file;
    int line;
    std::string text;
    // Assignment binds more loosely than <<, so the whole message chain is evaluated before Fail
    // is called. The void result is what lets an ASSERT write "return" in front of it, and so an
    // ASSERT fits only functions that return void.
    void operator=(const Message&) const { Fail(file, line, text); }
};

struct Result {
    bool ok;
    std::string text;
    explicit operator bool() const { return ok; }
};

template <typename T>
std::string Show(const T& v)
{
    char buf[48];
    // Tested before the integral branches because bool is an integral type too and would print as
    // a number.
    if constexpr (std::is_same_v<T, bool>) {
        return v ? "true" : "false";
    } else if constexpr (std::is_enum_v<T>) {
        std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v));  // the small C library has no %lld
    } else if constexpr (std::is_integral_v<T>) {
        const unsigned long long u = v;
        // unsigned long is 32 bits on the M33, so a wider value is printed as two hex halves:
        // 0x100000002 gives 0x0000000100000002, while 4294967295 still prints in decimal.
        if (u >> 32)
            std::snprintf(buf, sizeof buf, "0x%08lx%08lx", static_cast<unsigned long>(u >> 32),
                          static_cast<unsigned long>(u & 0xFFFFFFFFu));
        else
            std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(u));
    } else if constexpr (std::is_floating_point_v<T>) {
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<T, std::string>) {
        // Comes before the pointer branch: a char pointer matches both, and here its text is shown
        // instead of its address.
        return "\"" + std::string(v) + "\"";
    } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(v));
    } else {
        // Types such as vectors can still be compared; a failure just shows this placeholder.
        return "(value)";
    }
    return buf;
}

// The operands arrive as references, already evaluated once, and the text is built only on
// failure. With rounds at 499, EXPECT_EQ(rounds, 500u) reports "expected rounds == 500u, got 499
// vs 500".
template <typename A, typename B, typename Op>
Result Compare(const char* ea, const char* eb, const char* op, const A& a, const B& b, Op cmp)
{
    if (cmp(a, b))
        return {true, {}};
    return {false, std::string("expected ") + ea + " " + op + " " + eb + ", got " + Show(a) + " vs " + Show(b)};
}

inline Result Truth(const char* e, bool v, bool want)
{
    if (v == want)
        return {true, {}};
    return {false, std::string("expected ") + e + " to be " + (want ? "true" : "false")};
}

// Both sides become std::string, so contents are compared and not addresses; want false turns the
// same test into "differs".
inline Result StrEq(const char* ea, const char* eb, const std::string& a, const std::string& b, bool want)
{
    if ((a == b) == want)
        return {true, {}};
    return {false, std::string("expected ") + ea + (want ? " == " : " != ") + eb + ", got \"" + a + "\" vs \"" + b + "\""};
}

inline Result Near(const char* ea, const char* eb, double a, double b, double tolerance)
{
    // The absolute distance, with an inclusive limit. A NaN operand makes d NaN, the comparison is
    // then false and the check fails.
    const double d = a > b ? a - b : b - a;
    if (d <= tolerance)
        return {true, {}};
    return {false, std::string("expected ") + ea + " near " + eb + ", got " + Show(a) + " vs " + Show(b)};
}

}  // namespace fxtest

// The switch keeps the inner if and else together, so a check can stand unbraced inside a caller's
// own if/else. The macro ends in an open Message, to which the caller's << chain attaches; that
// chain is evaluated only on failure.
#define FXTEST_CHECK_(result, onfail)                \
    switch (0)                                       \
    case 0:                                          \
    default:                                         \
        if (const ::fxtest::Result fx_r_ = (result)) \
            ;                                        \
        else                                         \
            onfail ::fxtest::Reporter{__FILE__, __LINE__, fx_r_.text} = ::fxtest::Message()

#define FXTEST_CMP_(a, b, op, onfail)                                                                \
    FXTEST_CHECK_(::fxtest::Compare(#a, #b, #op, (a), (b),                                           \
                                    [](const auto& x_, const auto& y_) { return x_ op y_; }),        \
                  onfail)

// The empty last argument puts nothing before the Reporter, so the test goes on; the ASSERT forms
// pass "return" there.
#define EXPECT_EQ(a, b) FXTEST_CMP_(a, b, ==, )
#define EXPECT_NE(a, b) FXTEST_CMP_(a, b, !=, )
#define EXPECT_LT(a, b) FXTEST_CMP_(a, b, <, )
#define EXPECT_LE(a, b) FXTEST_CMP_(a, b, <=, )
#define EXPECT_GT(a, b) FXTEST_CMP_(a, b, >, )
#define EXPECT_GE(a, b) FXTEST_CMP_(a, b, >=, )
#define EXPECT_TRUE(c) FXTEST_CHECK_(::fxtest::Truth(#c, static_cast<bool>(c), true), )
#define EXPECT_FALSE(c) FXTEST_CHECK_(::fxtest::Truth(#c, static_cast<bool>(c), false), )
#define EXPECT_NEAR(a, b, t) FXTEST_CHECK_(::fxtest::Near(#a, #b, (a), (b), (t)), )
#define ASSERT_NEAR(a, b, t) FXTEST_CHECK_(::fxtest::Near(#a, #b, (a), (b), (t)), return)
#define EXPECT_STREQ(a, b) FXTEST_CHECK_(::fxtest::StrEq(#a, #b, (a), (b), true), )
#define EXPECT_STRNE(a, b) FXTEST_CHECK_(::fxtest::StrEq(#a, #b, (a), (b), false), )
#define ASSERT_EQ(a, b) FXTEST_CMP_(a, b, ==, return)
#define ASSERT_NE(a, b) FXTEST_CMP_(a, b, !=, return)
#define ASSERT_LT(a, b) FXTEST_CMP_(a, b, <, return)
#define ASSERT_LE(a, b) FXTEST_CMP_(a, b, <=, return)
#define ASSERT_GT(a, b) FXTEST_CMP_(a, b, >, return)
#define ASSERT_GE(a, b) FXTEST_CMP_(a, b, >=, return)
#define ASSERT_TRUE(c) FXTEST_CHECK_(::fxtest::Truth(#c, static_cast<bool>(c), true), return)
#define ASSERT_FALSE(c) FXTEST_CHECK_(::fxtest::Truth(#c, static_cast<bool>(c), false), return)
#define ASSERT_STREQ(a, b) FXTEST_CHECK_(::fxtest::StrEq(#a, #b, (a), (b), true), return)
#define ADD_FAILURE() ::fxtest::Reporter{__FILE__, __LINE__, "failure"} = ::fxtest::Message()
#define FAIL() return ADD_FAILURE()
#define SUCCEED() ::fxtest::Message()

#define FXTEST_CLASS_(suite, name) suite##_##name##_Test
// The static int exists for its initialiser, which calls Register before main. The lambda captures
// nothing and so converts to a Factory. The macro stops at the TestBody header, making the braces
// after TEST(...) its body.
#define FXTEST_DEFINE_(suite, name, base)                                                    \
    class FXTEST_CLASS_(suite, name) : public base {                                         \
    public:                                                                                  \
        void TestBody() override;                                                            \
    };                                                                                       \
    static const int fxtest_reg_##suite##_##name = ::fxtest::Register(                       \
        #suite, #name, []() -> ::testing::Test* { return new FXTEST_CLASS_(suite, name); }); \
    void FXTEST_CLASS_(suite, name)::TestBody()

#define TEST(suite, name) FXTEST_DEFINE_(suite, name, ::testing::Test)
// The fixture is both suite name and base class, so the body uses its members directly.
#define TEST_F(fixture, name) FXTEST_DEFINE_(fixture, name, fixture)
