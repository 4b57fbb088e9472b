/*
 * Turns a JSON description into a typed configuration, resolves that to a shared activation object
 * and applies the object to floats in place. Kinds without parameters come from a process-wide
 * registry of static singletons, while a configuration with parameters gets an object of its own.
 * The table and fast-tanh switches swap registry entries, so they reach only references fetched
 * afterwards; a model that already holds one keeps its behaviour. The base class reduces matrices
 * and blocks to contiguous runs for the element form. Registry and saved entries have no lock, so
 * switches must not run alongside lookups; only the fast-tanh flag is atomic.
 */
#include "fxcore/nam/layers/activations.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace nam::activations {

namespace {

constexpr float kDefaultSlope = 0.01f;
// Pins the exact bits the decimal literal rounds to, so an edit that shifts the value even
// slightly stops the build.
static_assert(std::bit_cast<std::uint32_t>(kDefaultSlope) == 0x3C23D70Au);
constexpr float kSixth = 0.16666667f;
static_assert(std::bit_cast<std::uint32_t>(kSixth) == 0x3E2AAAABu);

using Registry = std::unordered_map<std::string, std::shared_ptr<Activation>>;

// The objects are function statics wrapped with a deleter that does nothing, so dropping the last
// reference never frees them. They are constructed before the registry that points to them and so
// are destroyed after it. The PReLU and LeakyHardtanh entries are reached only by name, since
// get_activation creates new objects for those kinds.
Registry MakeRegistry()
{
    static ActivationTanh tanh_singleton;
    static ActivationHardTanh hardtanh_singleton;
    static ActivationFastTanh fasttanh_singleton;
    static ActivationReLU relu_singleton;
    static ActivationLeakyReLU leaky_relu_singleton(kDefaultSlope);
    static ActivationPReLU prelu_singleton(std::vector<float>{kDefaultSlope});
    static ActivationSigmoid sigmoid_singleton;
    static ActivationSwish silu_singleton;
    static ActivationHardSwish hardswish_singleton;
    static ActivationSoftsign softsign_singleton;
    static ActivationLeakyHardTanh leaky_hardtanh_singleton(-1.0f, 1.0f, kDefaultSlope, kDefaultSlope);
    return Registry{
        {"Tanh", make_singleton_ptr(tanh_singleton)},
        {"Hardtanh", make_singleton_ptr(hardtanh_singleton)},
        {"Fasttanh", make_singleton_ptr(fasttanh_singleton)},
        {"ReLU", make_singleton_ptr(relu_singleton)},
        {"LeakyReLU", make_singleton_ptr(leaky_relu_singleton)},
        {"PReLU", make_singleton_ptr(prelu_singleton)},
        {"Sigmoid", make_singleton_ptr(sigmoid_singleton)},
        {"SiLU", make_singleton_ptr(silu_singleton)},
        {"Hardswish", make_singleton_ptr(hardswish_singleton)},
        {"Softsign", make_singleton_ptr(softsign_singleton)},
        {"LeakyHardtanh", make_singleton_ptr(leaky_hardtanh_singleton)},
    };
}

// Built on first use, so that code running before main can use it in any order.
Registry& ActivationRegistry()
{
    static Registry registry = MakeRegistry();
    return registry;
}

// Remembers what a registry name referred to before a switch replaced it, so that undoing the
// switch can put the same object back.
struct SavedEntries
{
    std::shared_ptr<Activation> tanh;
    std::shared_ptr<Activation> sigmoid;
    std::shared_ptr<Activation> silu;
};

SavedEntries& Saved()
{
    static SavedEntries saved;
    return saved;
}

// Kept apart from the registry because code that computes tanh itself cannot notice a swapped
// entry.
std::atomic<bool> g_FastTanhSelected{false};

// Filled before main.
[[maybe_unused]] const bool g_RegistryReady = (ActivationRegistry(), Saved(), true);

// Null marks a name that cannot have a table; disable_lut relies on this as its check.
std::shared_ptr<Activation>* SavedEntryFor(const std::string& name)
{
    if (name == "Tanh") {
        return &Saved().tanh;
    }
    if (name == "Sigmoid") {
        return &Saved().sigmoid;
    }
    if (name == "SiLU") {
        return &Saved().silu;
    }
    return nullptr;
}

// A plain function with one signature, since the table constructor takes a function pointer and
// std::tanh is overloaded.
float ExactTanh(float x)
{
    return std::tanh(x);
}

float ExactSigmoid(float x)
{
    return 1.0f / (std::exp(-x) + 1.0f);
}

float ExactSilu(float x)
{
    return x / (std::exp(-x) + 1.0f);
}

// Two spellings of the leaky hard tanh lead to one type. The registry knows only "LeakyHardtanh",
// so find_activation does not accept the other.
const std::unordered_map<std::string, ActivationType>& NameTable()
{
    static const std::unordered_map<std::string, ActivationType> table{
        {"Tanh", ActivationType::Tanh},
        {"Hardtanh", ActivationType::Hardtanh},
        {"Fasttanh", ActivationType::Fasttanh},
        {"ReLU", ActivationType::ReLU},
        {"LeakyReLU", ActivationType::LeakyReLU},
        {"PReLU", ActivationType::PReLU},
        {"Sigmoid", ActivationType::Sigmoid},
        {"SiLU", ActivationType::SiLU},
        {"Hardswish", ActivationType::Hardswish},
        {"LeakyHardtanh", ActivationType::LeakyHardtanh},
        {"LeakyHardTanh", ActivationType::LeakyHardtanh},
        {"Softsign", ActivationType::Softsign},
    };
    return table;
}

ActivationType TypeOfName(const std::string& name)
{
    const auto& table = NameTable();
    const auto it = table.find(name);
    if (it == table.end()) {
        // Throwing keeps a misspelt name from silently becoming Tanh, the default type of the
        // configuration.
        throw std::runtime_error("Unknown activation type: " + name);
    }
    return it->second;
}

} // namespace

// ---- configuration ----

ActivationConfig ActivationConfig::from_type(ActivationType type)
{
    ActivationConfig config;
    config.type = type;
    return config;
}

ActivationConfig ActivationConfig::from_json(const nlohmann::json& value)
{
    ActivationConfig config;
    if (value.is_string()) {
        config.type = TypeOfName(value.get<std::string>());
        // A bare name leaves all parameters empty, and get_activation fills in the defaults.
        return config;
    }
    if (!value.is_object()) {
        throw std::runtime_error("Invalid activation config: expected string or object");
    }
    config.type = TypeOfName(value.at("type").get<std::string>());
    // Covers an absent key only; a key that holds, say, a string makes the JSON library throw.
    auto number_or = [&value](const char* key, float fallback) {
        const auto it = value.find(key);
        return it == value.end() ? fallback : it->get<float>();
    };
    switch (config.type) {
    case ActivationType::LeakyReLU:
        config.negative_slope = number_or("negative_slope", kDefaultSlope);
        break;
    case ActivationType::PReLU:
        // A single slope wins over a list when both are given. With neither, both stay empty and
        // get_activation uses one slope of 0.01.
        if (const auto it = value.find("negative_slope"); it != value.end()) {
            config.negative_slope = it->get<float>();
        } else if (const auto slopes = value.find("negative_slopes"); slopes != value.end()) {
            config.negative_slopes = slopes->get<std::vector<float>>();
        }
        break;
    case ActivationType::LeakyHardtanh:
        config.min_val = number_or("min_val", -1.0f);
        config.max_val = number_or("max_val", 1.0f);
        config.min_slope = number_or("min_slope", kDefaultSlope);
        config.max_slope = number_or("max_slope", kDefaultSlope);
        break;
    default:
        break;
    }
    return config;
}

// ---- registry and switches ----

std::shared_ptr<Activation> Activation::get_activation(const ActivationConfig& config)
{
    Registry& registry = ActivationRegistry();
    switch (config.type) {
    case ActivationType::Tanh:
        return registry["Tanh"];
    case ActivationType::Hardtanh:
        return registry["Hardtanh"];
    case ActivationType::Fasttanh:
        return registry["Fasttanh"];
    case ActivationType::ReLU:
        return registry["ReLU"];
    case ActivationType::Sigmoid:
        return registry["Sigmoid"];
    case ActivationType::SiLU:
        return registry["SiLU"];
    case ActivationType::Hardswish:
        return registry["Hardswish"];
    case ActivationType::Softsign:
        return registry["Softsign"];
    case ActivationType::LeakyReLU:
        // A configuration read from a JSON object always has a slope by now and gets its own
        // object; one made from a bare name or by from_type shares the singleton.
        if (config.negative_slope) {
            return std::make_shared<ActivationLeakyReLU>(*config.negative_slope);
        }
        return registry["LeakyReLU"];
    case ActivationType::PReLU:
        // Here the list comes first, and an empty one throws in the constructor.
        if (config.negative_slopes) {
            return std::make_shared<ActivationPReLU>(*config.negative_slopes);
        }
        return std::make_shared<ActivationPReLU>(
            std::vector<float>{config.negative_slope.value_or(kDefaultSlope)});
    case ActivationType::LeakyHardtanh:
        return std::make_shared<ActivationLeakyHardTanh>(config.min_val.value_or(-1.0f),
                                                         config.max_val.value_or(1.0f),
                                                         config.min_slope.value_or(kDefaultSlope),
                                                         config.max_slope.value_or(kDefaultSlope));
    }
    // Reached only by a value outside the enumeration, such as an integer cast to it.
    return nullptr;
}

std::shared_ptr<Activation> Activation::find_activation(const std::string& name)
{
    const Registry& registry = ActivationRegistry();
    // find, unlike operator[], adds no empty entry for an unknown name.
    const auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second;
}

void Activation::enable_lut(const std::string& name, float min, float max, std::uint64_t size)
{
    // The table is filled from the exact functions, not from the current registry entry, so
    // selecting fast tanh beforehand does not alter its values.
    float (*function)(float) = nullptr;
    if (name == "Tanh") {
        function = ExactTanh;
    } else if (name == "Sigmoid") {
        function = ExactSigmoid;
    } else if (name == "SiLU") {
        function = ExactSilu;
    } else {
        throw std::runtime_error("Tried to enable LUT for a function other than Tanh, Sigmoid, or SiLU");
    }
    // Built before the registry is touched: if the constructor rejects the range or size, the
    // present entry stays in force.
    auto table = std::make_shared<FastLUTActivation>(min, max, size, function);
    Registry& registry = ActivationRegistry();
    *SavedEntryFor(name) = registry[name];
    registry[name] = std::move(table);
}

void Activation::disable_lut(const std::string& name)
{
    std::shared_ptr<Activation>* saved = SavedEntryFor(name);
    if (saved == nullptr) {
        throw std::runtime_error("Tried to disable LUT for a function other than Tanh, Sigmoid, or SiLU");
    }
    ActivationRegistry()[name] = *saved;
}

void Activation::select_fast_tanh()
{
    g_FastTanhSelected.store(true, std::memory_order_relaxed);
    Registry& registry = ActivationRegistry();
    // Without this test a second call would save the fast version as the original, and
    // select_exact_tanh could no longer bring the exact one back.
    if (registry["Tanh"] != registry["Fasttanh"]) {
        Saved().tanh = registry["Tanh"];
        registry["Tanh"] = registry["Fasttanh"];
    }
}

void Activation::select_exact_tanh()
{
    g_FastTanhSelected.store(false, std::memory_order_relaxed);
    Registry& registry = ActivationRegistry();
    // Acts only while the fast version is installed, so a table set by enable_lut stays.
    if (registry["Tanh"] == registry["Fasttanh"]) {
        registry["Tanh"] = Saved().tanh;
    }
}

bool Activation::fast_tanh_selected()
{
    return g_FastTanhSelected.load(std::memory_order_relaxed);
}

// ---- matrix forms ----

void Activation::activate(Eigen::MatrixXf& matrix)
{
    activate(matrix.data(), static_cast<long>(matrix.size()));
}

void Activation::activate(MatrixBlock block)
{
    const long rows = block.rows();
    const long cols = block.cols();
    if (rows == 0 || cols == 0) {
        return;
    }
    // Without gaps between the columns, one run covers the block. Otherwise, a band of 3 rows and
    // 4 columns in a matrix of 8 rows is done as four runs of 3, starting at offsets 0, 8, 16 and
    // 24, which leaves the other rows alone.
    if (block.outerStride() == rows || cols == 1) {
        activate(block.data(), rows * cols);
        return;
    }
    for (long c = 0; c < cols; ++c) {
        activate(block.data() + c * block.outerStride(), rows);
    }
}

void Activation::activate(ColumnBlock columns)
{
    // Whole columns of a column-major matrix lie back to back, so no stride has to be considered.
    activate(columns.data(), static_cast<long>(columns.size()));
}

// ---- element forms ----

void ActivationTanh::activate(float* data, long count)
{
    for (long i = 0; i < count; ++i) {
        data[i] = std::tanh(data[i]);
    }
}

void ActivationHardTanh::activate(float* data, long count)
{
    for (long i = 0; i < count; ++i) {
        // fmax returns its other argument for NaN, so NaN comes out as -1.
        data[i] = std::fmin(std::fmax(data[i], -1.0f), 1.0f);
    }
}

void ActivationFastTanh::activate(float* data, long count)
{
    for (long i = 0; i < count; ++i) {
        data[i] = fast_tanh(data[i]);
    }
}

void ActivationReLU::activate(float* data, long count)
{
    for (long i = 0; i < count; ++i) {
        data[i] = std::fmax(data[i], 0.0f);
    }
}

void ActivationLeakyReLU::activate(float* data, long count)
{
    const float slope = negative_slope;
    for (long i = 0; i < count; ++i) {
        const float x = data[i];
        // With slope 0.01, -2 becomes -0.02. Zero and NaN take the slope branch too and stay zero
        // and NaN.
        data[i] = x > 0.0f ? x : slope * x;
    }
}

ActivationPReLU::ActivationPReLU(std::vector<float> slopes) : negative_slopes(std::move(slopes))
{
    // The element form reads slope 0 for its first value, so an empty list must never get past
    // construction.
    if (negative_slopes.empty()) {
        throw std::invalid_argument("PReLU needs at least one negative slope");
    }
}

void ActivationPReLU::activate(Eigen::MatrixXf& matrix)
{
    const long rows = matrix.rows();
    if (negative_slopes.size() == 1) {
        activate(matrix.data(), static_cast<long>(matrix.size())); // one slope shared by every channel
        return;
    }
    // Checked before the first write, so a rejected matrix is unchanged. More slopes than rows is
    // allowed; the surplus is not used.
    if (rows > static_cast<long>(negative_slopes.size())) {
        throw std::invalid_argument("PReLU has " + std::to_string(negative_slopes.size()) +
                                    " negative slopes for a matrix of " + std::to_string(rows) + " rows");
    }
    for (long c = 0; c < matrix.cols(); ++c) {
        float* column = matrix.data() + c * rows;
        for (long r = 0; r < rows; ++r) {
            const float x = column[r];
            column[r] = x > 0.0f ? x : negative_slopes[r] * x;
        }
    }
}

void ActivationPReLU::activate(float* data, long count)
{
    const std::size_t k = negative_slopes.size();
    // Starts at channel 0 on each call, so a run has to begin at the first channel. With three
    // slopes, values 0 to 4 use slopes 0, 1, 2, 0, 1.
    std::size_t channel = 0;
    for (long i = 0; i < count; ++i) {
        const float x = data[i];
        data[i] = x > 0.0f ? x : negative_slopes[channel] * x;
        if (++channel == k) {
            channel = 0;
        }
    }
}

void ActivationSigmoid::activate(float* data, long count)
{
    for (long i = 0; i < count; ++i) {
        // For strongly negative input the exponential overflows to infinity and the quotient
        // becomes 0: -100 gives 1/inf.
        data[i] = 1.0f / (std::exp(-data[i]) + 1.0f);
    }
}

void ActivationSwish::activate(float* data, long count)
{
    for (long i = 0; i < count; ++i) {
        const float x = data[i];
        data[i] = x / (std::exp(-x) + 1.0f);
    }
}

void ActivationHardSwish::activate(float* data, long count)
{
    for (long i = 0; i < count; ++i) {
        const float x = data[i];
        // Below -3 the result is 0, and from 3 upwards the first factor stays at 6, so x passes
        // through up to rounding: 5 gives 6 * 5/6 = 5. Between them, 1 gives 4 * 1/6, about 0.667.
        data[i] = x < -3.0f ? 0.0f : std::fmin(x + 3.0f, 6.0f) * (x * kSixth);
    }
}

void ActivationSoftsign::activate(float* data, long count)
{
    for (long i = 0; i < count; ++i) {
        const float x = data[i];
        // The denominator is at least 1, so zero needs no special case; 3 gives 3/4 and -3 gives
        // -3/4.
        data[i] = x / (std::fabs(x) + 1.0f);
    }
}

void ActivationLeakyHardTanh::activate(float* data, long count)
{
    for (long i = 0; i < count; ++i) {
        const float x = data[i];
        if (x < min_val) {
            // Measuring from the limit makes the slope join the middle part without a jump. With
            // limit -1 and slope 0.01, -3 becomes -1 + 0.01 * -2 = -1.02. Values inside the
            // limits, and NaN, are not written.
            data[i] = std::fma(min_slope, x - min_val, min_val);
        } else if (x > max_val) {
            data[i] = std::fma(max_slope, x - max_val, max_val);
        }
    }
}

// ---- table activation ----

FastLUTActivation::FastLUTActivation(float min, float max, std::uint64_t size, float (*function)(float))
    : lut_min(min), lut_max(max), lut_size(size)
{
    // The step divides by size - 1, hence at least two entries. The negated comparison also
    // rejects a NaN bound.
    if (size < 2 || !(max > min)) {
        throw std::invalid_argument("LUT needs at least 2 entries and max > min");
    }
    // Both ends get an entry: five entries over [-1, 1] lie 0.5 apart, at -1, -0.5, 0, 0.5 and 1.
    lut_step = (max - min) / static_cast<float>(size - 1);
    lut_inv_step = 1.0f / lut_step;
    lut_table.resize(size);
    for (std::uint64_t i = 0; i < size; ++i) {
        lut_table[i] = function(std::fma(static_cast<float>(i), lut_step, min));
    }
}

float FastLUTActivation::lookup(float x) const
{
    // Clamping comes before the conversion to an unsigned index, which would be undefined for a
    // negative or NaN value. fmin turns NaN into lut_max, so NaN reads the last entry.
    float t = x < lut_min ? 0.0f : std::fmin(x, lut_max) - lut_min;
    t *= lut_inv_step;
    const auto i = static_cast<std::uint64_t>(t);
    // The whole part picks the entry and the fraction blends it with the next. In the five-entry
    // table over [-1, 1], 0.25 gives t = 1.25 * 2 = 2.5, halfway between entries 2 and 3.
    const float frac = t - std::trunc(t);
    // Keeps i + 1 inside the table. At x = lut_max in that example t is 4, the last index, so the
    // last entry is returned as it is.
    if (i < lut_size - 1) {
        return std::fma(frac, lut_table[i + 1] - lut_table[i], lut_table[i]);
    }
    return lut_table[lut_size - 1];
}

void FastLUTActivation::activate(float* data, long count)
{
    for (long i = 0; i < count; ++i) {
        data[i] = lookup(data[i]);
    }
}

} // namespace nam::activations
