#pragma once
// Which model-file format versions can be loaded. A process-wide list of
// checkers answers; the most favourable answer wins. The built-in checker
// supports 0.5.0 up to the 0.7 series.
#include <cstdint>
#include <memory>
#include <string>

namespace nam {

enum class VersionSupport : std::int32_t
{
    unsupported = 0,
    partially_supported = 1,
    fully_supported = 2, // any larger value counts as fully supported too
};

struct Version
{
    int major = 0;
    int minor = 0;
    int patch = 0;
};

inline constexpr const char* earliest_supported_version = "0.5.0";
inline constexpr const char* latest_fully_supported_version = "0.7.0";

class IVersionSupportChecker
{
public:
    virtual ~IVersionSupportChecker() = default;
    virtual VersionSupport check(const std::string& version) = 0;
};

// "major.minor.patch"; throws std::invalid_argument or std::out_of_range.
Version parse_version(const std::string& version);
// Appends a checker; its check runs under the list's lock and must not call back in here.
void register_version_support_checker(std::shared_ptr<IVersionSupportChecker> checker);
VersionSupport get_version_support(const std::string& version);
// Throws std::runtime_error for an unsupported version; warns on stderr for a partial one.
void verify_config_version(const std::string& version);

} // namespace nam
