// Model-file format version checks.
#include "fxcore/nam/model/version.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Runs the check and returns what it printed to stderr, so an empty result means the version was
// accepted without a warning. Exceptions pass through to the caller.
std::string VerifyOutput(const std::string& version)
{
    testing::internal::CaptureStderr();
    try {
        nam::verify_config_version(version);
    } catch (...) {
        // The capture has to be ended before rethrowing. Google Test allows only one stderr
        // capture at a time, so the next call would abort.
        testing::internal::GetCapturedStderr();
        throw;
    }
    return testing::internal::GetCapturedStderr();
}

TEST(Version, SupportedRange)
{
    // Parts are compared as numbers, so leading zeros make no difference and "00.07.00" counts as
    // 0.7.0.
    for (const char* version : {"0.5.0", "0.6.9", "0.7.0", "00.07.00"}) {
        EXPECT_EQ(VerifyOutput(version), "") << version;
        EXPECT_EQ(nam::get_version_support(version), nam::VersionSupport::fully_supported) << version;
    }
    EXPECT_EQ(VerifyOutput("0.7.1"),
              "Model config is a partially-supported version 0.7.1. Continuing with partial support.\n");
    // A patch above 0 within 0.7 gives partial support, and two digits are read as twelve.
    EXPECT_EQ(nam::get_version_support("0.7.12"), nam::VersionSupport::partially_supported);
}

TEST(Version, UnsupportedVersionsFail)
{
    // "0.10.0" is too new because 10 is greater than 7, although it would sort before "0.7.0" as
    // text. Malformed strings get the same error as versions out of range, not a parsing error.
    for (const char* version : {"0.4.9", "0.8.0", "0.10.0", "1.0.0", "0.7", "v0.7.0", " 0.7.0", "0.7.0-beta", "",
                                "0.7.0\n"}) {
        try {
            VerifyOutput(version);
            ADD_FAILURE() << version;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Model config is an unsupported version ") + version + ".");
        }
    }
}

TEST(Version, ComponentTooLargeIsOutOfRange)
{
    try {
        // The form is valid but the middle part does not fit an int, which is reported with a
        // different exception type from an unsupported version.
        nam::verify_config_version("0.99999999999.0");
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Version string out of range: 0.99999999999.0");
    }
}

TEST(Version, ParseVersion)
{
    // Parsing alone is more lenient than the support check: it takes leading space, a plus sign,
    // and any text after the last number.
    const nam::Version v = nam::parse_version(" 1.+2.3\nrest");
    EXPECT_EQ(v.major, 1);
    EXPECT_EQ(v.minor, 2);
    EXPECT_EQ(v.patch, 3);
    EXPECT_EQ(nam::parse_version("4.5.6beta").patch, 6);

    struct Case
    {
        const char* text;
        const char* message;
    };
    // A negative part has a message of its own, while a missing or non-numeric part makes the
    // whole string invalid.
    const Case cases[] = {
        {"1.-2.3", "Negative version component: 1.-2.3"},
        {"1.x.3", "Invalid version string: 1.x.3"},
        {"1.2", "Invalid version string: 1.2"},
        {"1.2.", "Invalid version string: 1.2."},
        {"", "Invalid version string: "},
    };
    for (const Case& c : cases) {
        try {
            nam::parse_version(c.text);
            ADD_FAILURE() << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

class FixedChecker : public nam::IVersionSupportChecker
{
public:
    FixedChecker(std::string version, nam::VersionSupport answer) : version_(std::move(version)), answer_(answer) {}
    nam::VersionSupport check(const std::string& version) override
    {
        // Answers for one version only. Saying unsupported for the rest cannot hide a better
        // answer from another checker.
        return version == version_ ? answer_ : nam::VersionSupport::unsupported;
    }

private:
    std::string version_;
    nam::VersionSupport answer_;
};

// Registering adds to the process-wide list for good; the versions used here
// are touched by no other test.
TEST(Version, RegisteredCheckersTheBestAnswerWins)
{
    // Establishes that 0.9.0 is refused beforehand, so its later acceptance must come from the
    // checker added next.
    EXPECT_THROW(nam::verify_config_version("0.9.0"), std::runtime_error);
    nam::register_version_support_checker(
        std::make_shared<FixedChecker>("0.9.0", nam::VersionSupport::fully_supported));
    // A negative answer must not lower the support that 0.6.0 already has.
    nam::register_version_support_checker(std::make_shared<FixedChecker>("0.6.0", nam::VersionSupport::unsupported));
    // Uses a number cast to the enum in place of a named answer. Below, it is accepted without a
    // warning.
    nam::register_version_support_checker(
        std::make_shared<FixedChecker>("0.9.1", static_cast<nam::VersionSupport>(5)));
    EXPECT_EQ(VerifyOutput("0.9.0"), "");
    EXPECT_EQ(VerifyOutput("0.9.1"), "");
    EXPECT_EQ(nam::get_version_support("0.6.0"), nam::VersionSupport::fully_supported);
    try {
        nam::register_version_support_checker(nullptr);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "version support checker cannot be null");
    }
}

} // namespace
