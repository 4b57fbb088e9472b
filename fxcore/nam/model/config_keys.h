#pragma once
// Readers for the keys of an architecture's "config" object. The JSON
// library's own type errors pass through unchanged.
#include <nlohmann/json.hpp>

#include <string>

namespace nam::detail {

// A configuration that is not an object fails as the library's operator[] does
// on it (type error 305).
inline const nlohmann::json& ConfigObject(const nlohmann::json& config, const char* first_key)
{
    if (!config.is_object()) {
        (void)config[first_key];
    }
    return config;
}

// A required key: a missing one fails with the library's out-of-range error 403.
template <typename T>
T RequiredKey(const nlohmann::json& config, const char* key)
{
    return ConfigObject(config, key).at(key).template get<T>();
}

template <typename T>
T OptionalKey(const nlohmann::json& config, const char* key, T fallback)
{
    const auto it = ConfigObject(config, key).find(key);
    return it == config.end() ? fallback : it->template get<T>();
}

// A number that must not be a boolean (the library would read one as 0 or 1).
inline double StrictNumber(const nlohmann::json& value)
{
    if (value.is_boolean()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(),
                                                 &value);
    }
    return value.get<double>();
}

} // namespace nam::detail
