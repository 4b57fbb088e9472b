/*
 * Decides whether a model's format version can be loaded. A shared list of checkers, which starts
 * with the built-in one, is asked in turn under a mutex, and the most favourable answer wins.
 * verify_config_version turns that answer into silence, a warning on stderr or an exception. The
 * built-in checker compares the three components with an earliest and a latest supported version.
 */
#include "fxcore/nam/model/version.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace nam {

namespace {

int ParseComponent(const std::string& part, const std::string& version)
{
    // Both errors are rethrown with the whole version string in the message and with their type
    // kept, so callers can still tell overflow from bad text.
    try {
        return std::stoi(part);
    } catch (const std::out_of_range&) {
        throw std::out_of_range("Version string out of range: " + version);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("Invalid version string: " + version);
    }
}

class CoreVersionSupportChecker : public IVersionSupportChecker
{
public:
    VersionSupport check(const std::string& version) override
    {
        static const std::regex pattern(R"(^\d+\.\d+\.\d+$)", std::regex::ECMAScript);
        // Digits alone can still overflow: 99999999999.0.0 passes this pattern, and parse_version
        // then throws out_of_range.
        if (!std::regex_match(version, pattern)) {
            return VersionSupport::unsupported;
        }
        const Version v = parse_version(version);
        const Version latest = parse_version(latest_fully_supported_version);
        const Version earliest = parse_version(earliest_supported_version);
        if (std::tie(v.major, v.minor, v.patch) < std::tie(earliest.major, earliest.minor, earliest.patch)) {
            return VersionSupport::unsupported;
        }
        // If the latest version were 1.4.2, then 1.5.0 and 2.0.0 would be unsupported and 1.4.3
        // partially supported; 1.4.1 would be fully supported unless it lay below the earliest.
        if (std::tie(v.major, v.minor) > std::tie(latest.major, latest.minor)) {
            return VersionSupport::unsupported;
        }
        if (v.major == latest.major && v.minor == latest.minor && v.patch > latest.patch) {
            return VersionSupport::partially_supported;
        }
        return VersionSupport::fully_supported;
    }
};

std::mutex& CheckersMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::shared_ptr<IVersionSupportChecker>>& Checkers()
{
    static std::vector<std::shared_ptr<IVersionSupportChecker>> checkers{
        std::make_shared<CoreVersionSupportChecker>()};
    return checkers;
}

} // namespace

Version parse_version(const std::string& version)
{
    // A missing part stays empty and fails in ParseComponent, so 1.2 throws invalid_argument for
    // its patch. The patch text ends at a newline.
    const std::size_t first = version.find('.');
    const std::string major_part = version.substr(0, first);
    std::string minor_part;
    std::string patch_part;
    if (first != std::string::npos) {
        const std::size_t second = version.find('.', first + 1);
        minor_part = version.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        if (second != std::string::npos) {
            const std::size_t line_end = version.find('\n', second + 1);
            patch_part = version.substr(second + 1,
                                        line_end == std::string::npos ? std::string::npos : line_end - second - 1);
        }
    }
    Version v;
    v.major = ParseComponent(major_part, version);
    v.minor = ParseComponent(minor_part, version);
    v.patch = ParseComponent(patch_part, version);
    // std::stoi accepts a sign, so 1.-2.3 gets as far as this check.
    if (v.major < 0 || v.minor < 0 || v.patch < 0) {
        throw std::invalid_argument("Negative version component: " + version);
    }
    return v;
}

void register_version_support_checker(std::shared_ptr<IVersionSupportChecker> checker)
{
    if (!checker) {
        throw std::invalid_argument("version support checker cannot be null");
    }
    auto& checkers = Checkers();
    std::lock_guard<std::mutex> lock(CheckersMutex());
    checkers.push_back(std::move(checker));
}

VersionSupport get_version_support(const std::string& version)
{
    auto& checkers = Checkers();
    // The lock is held while the checkers run, so a checker must not register another one or call
    // this function; the mutex is not recursive.
    std::lock_guard<std::mutex> lock(CheckersMutex());
    VersionSupport best = VersionSupport::unsupported;
    for (const auto& checker : checkers) {
        // Relies on the enumerators ascending from unsupported to fully_supported. An added
        // checker can raise the verdict but not lower it.
        best = std::max(best, checker->check(version));
    }
    return best;
}

void verify_config_version(const std::string& version)
{
    const VersionSupport support = get_version_support(std::string(version));
    if (support == VersionSupport::unsupported) {
        throw std::runtime_error("Model config is an unsupported version " + version + ".");
    }
    if (support == VersionSupport::partially_supported) {
        std::cerr << "Model config is a partially-supported version " << version
                  << ". Continuing with partial support." << std::endl;
    }
}

} // namespace nam
