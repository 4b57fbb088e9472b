#pragma once
// Element-wise nonlinearities of the model library. Parameterless kinds are
// process-wide singletons in a registry by name; get_activation hands out
// shared references that models keep for their lifetime and apply in place.
#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nam::activations {

enum class ActivationType : std::int32_t
{
    Tanh = 0,
    Hardtanh = 1,
    Fasttanh = 2,
    ReLU = 3,
    LeakyReLU = 4,
    PReLU = 5,
    Sigmoid = 6,
    SiLU = 7,
    Hardswish = 8,
    LeakyHardtanh = 9,
    Softsign = 10,
};

struct ActivationConfig
{
    ActivationType type = ActivationType::Tanh;
    std::optional<float> negative_slope;
    std::optional<std::vector<float>> negative_slopes;
    std::optional<float> min_val;
    std::optional<float> max_val;
    std::optional<float> min_slope;
    std::optional<float> max_slope;

    static ActivationConfig from_type(ActivationType type);
    // A name as a string, or an object with "type" and the kind's parameters.
    static ActivationConfig from_json(const nlohmann::json& value);
};

// The rational tanh approximation ("Fasttanh").
inline float fast_tanh(float x)
{
    const float a = std::fabs(x);
    const float x2 = x * x;
    const float t1 = std::fma(a, std::bit_cast<float>(0x3F523BE9u), std::bit_cast<float>(0x3F64AAB6u));
    const float t2 = std::fma(a, x * std::bit_cast<float>(0x3F508C6Du), x);
    const float t3 = std::fma(x2, t1, (a + 1.0f) * std::bit_cast<float>(0x401D2709u));
    const float k = std::bit_cast<float>(0x401C7BF8u);
    const float d = std::fma(x2 + k, std::fabs(t2), k);
    return (x * t3) / d;
}

class Activation
{
public:
    using ColumnBlock = Eigen::Block<Eigen::MatrixXf, Eigen::Dynamic, Eigen::Dynamic, true>;
    using MatrixBlock = Eigen::Block<Eigen::MatrixXf>;

    virtual ~Activation() = default;
    virtual void activate(Eigen::MatrixXf& matrix);
    // A block whose columns lie apart (a band of rows) is done column by column.
    virtual void activate(MatrixBlock block);
    // Whole columns, such as matrix.leftCols(n).
    virtual void activate(ColumnBlock columns);
    virtual void activate(float* data, long count) = 0;

    // Empty for a type outside the known set or a name no longer registered.
    static std::shared_ptr<Activation> get_activation(const ActivationConfig& config);
    static std::shared_ptr<Activation> find_activation(const std::string& name);
    // Replaces "Tanh", "Sigmoid" or "SiLU" by a table over [min, max] of `size` entries.
    static void enable_lut(const std::string& name, float min, float max, std::uint64_t size);
    static void disable_lut(const std::string& name);
    static void select_fast_tanh();
    static void select_exact_tanh();
    // Read by models that evaluate tanh themselves (the LSTM cell), on any thread.
    static bool fast_tanh_selected();
};

template <typename T>
std::shared_ptr<T> make_singleton_ptr(T& object)
{
    return std::shared_ptr<T>(&object, [](T*) {});
}

class ActivationTanh : public Activation
{
public:
    using Activation::activate;
    void activate(float* data, long count) override;
};

class ActivationHardTanh : public Activation
{
public:
    using Activation::activate;
    void activate(float* data, long count) override;
};

class ActivationFastTanh : public Activation
{
public:
    using Activation::activate;
    void activate(float* data, long count) override;
};

class ActivationReLU : public Activation
{
public:
    using Activation::activate;
    void activate(float* data, long count) override;
};

class ActivationLeakyReLU : public Activation
{
public:
    explicit ActivationLeakyReLU(float slope) : negative_slope(slope) {}
    using Activation::activate;
    void activate(float* data, long count) override;

private:
    float negative_slope;
};

// One slope per channel. In the element and block forms value i of a run
// belongs to channel i mod the slope count; in the whole-matrix form row r
// uses slope r (a single slope serves every row).
class ActivationPReLU : public Activation
{
public:
    // Throws std::invalid_argument for an empty slope list.
    explicit ActivationPReLU(std::vector<float> slopes);
    using Activation::activate;
    // Throws std::invalid_argument (data untouched) when there are several
    // slopes but fewer than the matrix has rows.
    void activate(Eigen::MatrixXf& matrix) override;
    void activate(float* data, long count) override;
    const std::vector<float>& get_negative_slopes() const { return negative_slopes; }

private:
    std::vector<float> negative_slopes;
};

class ActivationSigmoid : public Activation
{
public:
    using Activation::activate;
    void activate(float* data, long count) override;
};

class ActivationSwish : public Activation
{
public:
    using Activation::activate;
    void activate(float* data, long count) override;
};

class ActivationHardSwish : public Activation
{
public:
    using Activation::activate;
    void activate(float* data, long count) override;
};

class ActivationSoftsign : public Activation
{
public:
    using Activation::activate;
    void activate(float* data, long count) override;
};

class ActivationLeakyHardTanh : public Activation
{
public:
    ActivationLeakyHardTanh(float min_value, float max_value, float min_slope_value, float max_slope_value)
        : min_val(min_value), max_val(max_value), min_slope(min_slope_value), max_slope(max_slope_value)
    {
    }
    using Activation::activate;
    void activate(float* data, long count) override;

private:
    float min_val;
    float max_val;
    float min_slope;
    float max_slope;
};

// Linear interpolation in a table of a function over [lut_min, lut_max].
class FastLUTActivation : public Activation
{
public:
    FastLUTActivation(float min, float max, std::uint64_t size, float (*function)(float));
    using Activation::activate;
    void activate(float* data, long count) override;
    float lookup(float x) const;

private:
    float lut_min;
    float lut_max;
    float lut_step;
    float lut_inv_step;
    std::uint64_t lut_size;
    std::vector<float> lut_table;
};

} // namespace nam::activations
