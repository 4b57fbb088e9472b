// Activation functions, their registry, the table and fast-tanh switches.
#include "fxcore/nam/layers/activations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using nam::activations::Activation;
using nam::activations::ActivationConfig;
using nam::activations::ActivationType;
using nlohmann::json;

// Goes through the same config lookup that model building uses, so the answer depends on the
// switches in force at the time of the call: with a table enabled for Tanh it returns the table,
// and after select_fast_tanh it returns the fast version. A type with no registered function gives
// a null pointer, not an exception.
std::shared_ptr<Activation> Get(ActivationType type)
{
    return Activation::get_activation(ActivationConfig::from_type(type));
}

// The parameter is a copy, so the caller's value survives although activate works in place. The
// float is passed as a run of length one, which for PReLU means slope 0 is used.
float Apply(const std::shared_ptr<Activation>& a, float x)
{
    a->activate(&x, 1);
    return x;
}

// fast_tanh as written out: numerator over denominator, in double.
double FastTanhFormula(double x)
{
    // The numerator is x times an even expression and the denominator is even in x, so the result
    // is odd. The denominator never drops below 2.4450665, so x = 0 gives 0 divided by a positive
    // number, not a division by zero.
    const double a = std::fabs(x);
    const double x2 = x * x;
    const double num = x * (2.4555075 * (a + 1.0) + x2 * (0.89322984 + 0.82122666 * a));
    const double den = 2.4450665 + (x2 + 2.4450665) * std::fabs(x + 0.8146427 * x * a);
    return num / den;
}

TEST(Activations, ElementFunctions)
{
    // The lambdas capture nothing, so they convert to plain function pointers and the table needs
    // no std::function.
    struct Case
    {
        ActivationType type;
        double (*expected)(double);
    };
    // The expected values are worked out in double from the defaults that from_type implies: slope
    // 0.01 for LeakyReLU and PReLU, and bounds of -1 and 1 with slopes of 0.01 for LeakyHardtanh.
    // For the last, x = -7.5 gives -1 + 0.01 * -6.5 = -1.065, and x = 6.5 gives 1.055.
    const Case cases[] = {
        {ActivationType::Tanh, [](double x) { return std::tanh(x); }},
        {ActivationType::Hardtanh, [](double x) { return std::min(std::max(x, -1.0), 1.0); }},
        {ActivationType::Fasttanh, FastTanhFormula},
        {ActivationType::ReLU, [](double x) { return std::max(x, 0.0); }},
        {ActivationType::LeakyReLU, [](double x) { return x > 0 ? x : 0.01 * x; }},
        {ActivationType::PReLU, [](double x) { return x > 0 ? x : 0.01 * x; }},
        {ActivationType::Sigmoid, [](double x) { return 1.0 / (1.0 + std::exp(-x)); }},
        {ActivationType::SiLU, [](double x) { return x / (1.0 + std::exp(-x)); }},
        {ActivationType::Hardswish, [](double x) { return x < -3 ? 0.0 : std::min(x + 3.0, 6.0) * x / 6.0; }},
        {ActivationType::Softsign, [](double x) { return x / (std::fabs(x) + 1.0); }},
        {ActivationType::LeakyHardtanh,
         [](double x) { return x < -1 ? -1 + 0.01 * (x + 1) : (x > 1 ? 1 + 0.01 * (x - 1) : x); }},
    };
    // The inputs sit on the corners of the piecewise functions (-3, -1, 0, 1, 3) and on both sides
    // of them, so a wrong branch or bound shows up.
    const std::vector<float> xs{-7.5f, -3.5f, -3.0f, -1.0f, -0.4f, 0.0f, 0.25f, 1.0f, 2.9f, 3.0f, 6.5f};
    for (const Case& c : cases) {
        const auto activation = Get(c.type);
        ASSERT_TRUE(activation);
        // activate overwrites its input, so a copy is used and xs stays intact for the expected
        // values and for the next function.
        std::vector<float> data = xs;
        activation->activate(data.data(), static_cast<long>(data.size()));
        for (std::size_t i = 0; i < xs.size(); ++i) {
            // The tolerance grows with the input, because functions such as SiLU and Hardswish
            // grow with x and so does float rounding: 2e-6 at x = 0, but 1.7e-5 at x = -7.5.
            EXPECT_NEAR(data[i], c.expected(xs[i]), 2e-6 * (1 + std::fabs(xs[i])))
                << "type " << static_cast<int>(c.type) << " x " << xs[i];
        }
    }
}

TEST(Activations, NumberPreferringBoundsAndExactEdges)
{
    // NaN compares false with everything, so what comes out depends on operand order. These checks
    // pin that the bound wins: ReLU yields 0, and Hardtanh yields its lower bound -1, which then
    // passes the upper bound unchanged. Swapping operands in a min or max can break this while
    // ordinary inputs still pass.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Apply(Get(ActivationType::ReLU), nan), 0.0f);
    EXPECT_EQ(Apply(Get(ActivationType::Hardtanh), nan), -1.0f);
    const auto hardswish = Get(ActivationType::Hardswish);
    EXPECT_EQ(Apply(hardswish, -3.01f), 0.0f);
    for (const float x : {3.0f, 4.7f, 100.0f}) {
        // From x = 3 upwards the clamped factor x + 3 is exactly 6, so the product can be compared
        // bit for bit. The grouping matters: float multiplication is not associative, and (6 * x)
        // * 0.16666667f may round differently.
        EXPECT_EQ(Apply(hardswish, x), 6.0f * (x * 0.16666667f));
    }
    const auto fast = Get(ActivationType::Fasttanh);
    EXPECT_EQ(Apply(fast, 0.0f), 0.0f);
    for (const float x : {0.1f, 0.9f, 2.5f, 11.0f}) {
        // Odd symmetry must hold exactly, not just within a tolerance, and the free function
        // fast_tanh must give the same bits as the registered activation.
        EXPECT_EQ(Apply(fast, -x), -Apply(fast, x));
        EXPECT_EQ(nam::activations::fast_tanh(x), Apply(fast, x));
    }
}

TEST(Activations, CountOfZeroOrLessLeavesDataAlone)
{
    std::vector<float> data{-1.0f, 2.0f};
    Get(ActivationType::ReLU)->activate(data.data(), 0);
    // A negative count must behave as an empty run. Converting it to an unsigned type before the
    // loop would turn -3 into a huge length.
    Get(ActivationType::ReLU)->activate(data.data(), -3);
    EXPECT_EQ(data, (std::vector<float>{-1.0f, 2.0f}));
}

TEST(Activations, MatrixFormsTouchOnlyTheirElements)
{
    const auto relu = Get(ActivationType::ReLU);
    Eigen::MatrixXf m = Eigen::MatrixXf::Constant(4, 5, -1.0f);
    // Eigen stores columns one after another, so the first two columns form one run of eight
    // floats. The check on the right three columns shows that the run stops there.
    relu->activate(m.leftCols(2));
    EXPECT_EQ(m.leftCols(2), Eigen::MatrixXf::Zero(4, 2));
    EXPECT_EQ(m.rightCols(3), Eigen::MatrixXf::Constant(4, 3, -1.0f));

    m.setConstant(-1.0f);
    // The block starts at (1,1) and covers two of the four rows, so its columns begin four floats
    // apart. Treating its six elements as one run would zero (3,1) and (0,2), which lie outside,
    // and would miss the last column.
    relu->activate(m.block(1, 1, 2, 3)); // a band of rows: columns lie apart
    Eigen::MatrixXf expected = Eigen::MatrixXf::Constant(4, 5, -1.0f);
    expected.block(1, 1, 2, 3).setZero();
    EXPECT_EQ(m, expected);

    relu->activate(m);
    EXPECT_EQ(m, Eigen::MatrixXf::Zero(4, 5));
}

TEST(Activations, PReLUSlopesPerChannel)
{
    auto config = ActivationConfig::from_type(ActivationType::PReLU);
    // In the matrix form, row r uses slope r, so rows are channels and the slope count must match
    // the row count unless there is just one slope.
    config.negative_slopes = std::vector<float>{0.5f, 0.25f};
    const auto prelu = Activation::get_activation(config);

    Eigen::MatrixXf m = Eigen::MatrixXf::Constant(2, 3, -4.0f);
    m(1, 2) = 3.0f;
    prelu->activate(m);
    Eigen::MatrixXf expected(2, 3);
    // The comma initialiser fills row by row: row 0 is -4 * 0.5 = -2 and row 1 is -4 * 0.25 = -1.
    // The 3 at (1,2) is positive and passes unchanged.
    expected << -2, -2, -2, -1, -1, 3;
    EXPECT_EQ(m, expected);

    // A flat run has no row count, so the slopes simply repeat, which matches the column order of
    // a two-row matrix. Five values end halfway through a pair, at slope 0.
    std::vector<float> run{-4, -4, -4, -4, -4};
    prelu->activate(run.data(), 5); // position i uses slope i mod 2
    EXPECT_EQ(run, (std::vector<float>{-2, -1, -2, -1, -2}));

    Eigen::MatrixXf tall = Eigen::MatrixXf::Constant(3, 2, -4.0f);
    try {
        prelu->activate(tall);
        FAIL() << "three rows accepted with two slopes";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "PReLU has 2 negative slopes for a matrix of 3 rows");
    }
    // The row check has to come before the first write, so a refused matrix keeps its contents.
    EXPECT_EQ(tall, Eigen::MatrixXf::Constant(3, 2, -4.0f));

    Eigen::MatrixXf shared = Eigen::MatrixXf::Constant(3, 2, -4.0f);
    Get(ActivationType::PReLU)->activate(shared); // the single default slope serves every row
    // The product is formed in float, as -4.0f * 0.01f, because the comparison is exact; the
    // double product would round differently.
    EXPECT_EQ(shared, Eigen::MatrixXf::Constant(3, 2, -4.0f * 0.01f));

    // An empty list can be stored in the config; it is refused when the activation is built.
    // Without that check the i mod n choice of slope would divide by zero.
    config.negative_slopes = std::vector<float>{};
    try {
        Activation::get_activation(config);
        FAIL() << "empty slope list accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "PReLU needs at least one negative slope");
    }
}

TEST(Activations, RegistryHoldsTheSingletons)
{
    for (const char* name : {"Tanh", "Hardtanh", "Fasttanh", "ReLU", "LeakyReLU", "PReLU", "Sigmoid", "SiLU",
                             "Hardswish", "Softsign", "LeakyHardtanh"}) {
        EXPECT_TRUE(Activation::find_activation(name)) << name;
    }
    // Names are matched with case, so "tanh" finds nothing and the lookup returns null.
    EXPECT_FALSE(Activation::find_activation("tanh"));
    EXPECT_EQ(Get(ActivationType::Sigmoid), Activation::find_activation("Sigmoid"));
    // The eleven names above are the registered set; the value 11 belongs to none of them and
    // gives null, so callers must test the pointer.
    EXPECT_FALSE(Get(static_cast<ActivationType>(11)));
}

TEST(Activations, ConfigFromJson)
{
    const auto plain = ActivationConfig::from_json(json("LeakyReLU"));
    EXPECT_EQ(plain.type, ActivationType::LeakyReLU);
    EXPECT_FALSE(plain.negative_slope);
    // The string form leaves the parameters unset, and a config without parameters shares the
    // registered object. Pointer equality is what the test relies on here.
    EXPECT_EQ(Activation::get_activation(plain), Activation::get_activation(plain));
    EXPECT_EQ(Activation::get_activation(plain), Activation::find_activation("LeakyReLU"));

    // The object form fills in the slope even when the JSON leaves it out. A config with a slope
    // set builds a new object on each call, even if that slope equals the default.
    const auto leaky = ActivationConfig::from_json(json{{"type", "LeakyReLU"}});
    EXPECT_EQ(leaky.negative_slope, 0.01f);
    EXPECT_NE(Activation::get_activation(leaky), Activation::get_activation(leaky));
    EXPECT_EQ(Apply(Activation::get_activation(ActivationConfig::from_json(
                        json{{"type", "LeakyReLU"}, {"negative_slope", 0.5}})),
                    -2.0f),
              -1.0f);

    // When both keys are present the single negative_slope wins and the list is dropped; the list
    // is taken only when it stands alone.
    const auto prelu = ActivationConfig::from_json(
        json{{"type", "PReLU"}, {"negative_slope", 0.2}, {"negative_slopes", {0.1, 0.3}}});
    EXPECT_EQ(prelu.negative_slope, 0.2f);
    EXPECT_FALSE(prelu.negative_slopes);
    const auto slopes = ActivationConfig::from_json(json{{"type", "PReLU"}, {"negative_slopes", {0.1, 0.3}}});
    EXPECT_EQ(slopes.negative_slopes, (std::vector<float>{0.1f, 0.3f}));
    // PReLU differs from the other types here: even its default config builds an object of its own
    // instead of handing out the registered one.
    EXPECT_NE(Activation::get_activation(ActivationConfig::from_type(ActivationType::PReLU)),
              Activation::find_activation("PReLU"));

    // The JSON name is accepted with either spelling of the last part. Numbers are converted
    // loosely: the integer 2 becomes 2.0f and true becomes 1.0f, while the keys left out take the
    // defaults -1 and 0.01.
    const auto lht = ActivationConfig::from_json(json{{"type", "LeakyHardTanh"}, {"max_val", 2}, {"min_slope", true}});
    EXPECT_EQ(lht.type, ActivationType::LeakyHardtanh);
    EXPECT_EQ(lht.min_val, -1.0f);
    EXPECT_EQ(lht.max_val, 2.0f);
    EXPECT_EQ(lht.min_slope, 1.0f);
    EXPECT_EQ(lht.max_slope, 0.01f);
    EXPECT_EQ(ActivationConfig::from_json(json("LeakyHardtanh")).type, ActivationType::LeakyHardtanh);
    const auto lht_act = Activation::get_activation(lht);
    // Above the upper bound the result is max_val + max_slope * (x - max_val) = 2 + 0.01 * 1,
    // rounded once by the fused multiply-add. Below the lower bound, a slope of 1 gives -1 + 1 *
    // (-3 + 1) = -3.
    EXPECT_EQ(Apply(lht_act, 3.0f), std::fma(0.01f, 1.0f, 2.0f));
    EXPECT_EQ(Apply(lht_act, -3.0f), -3.0f);
}

TEST(Activations, ConfigFromJsonErrors)
{
    struct Case
    {
        json value;
        const char* text;
    };
    // These must be std::runtime_error. The JSON library's own exceptions do not derive from it,
    // so one of them would escape the catch and fail the test. "HardTanh" is refused even though
    // "LeakyHardTanh" is accepted.
    const Case runtime_cases[] = {
        {json(3), "Invalid activation config: expected string or object"},
        {json(), "Invalid activation config: expected string or object"},
        {json::array({"Tanh"}), "Invalid activation config: expected string or object"},
        {json("HardTanh"), "Unknown activation type: HardTanh"},
        {json{{"type", "Swish"}}, "Unknown activation type: Swish"},
    };
    for (const Case& c : runtime_cases) {
        try {
            ActivationConfig::from_json(c.value);
            ADD_FAILURE() << c.value.dump();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    const Case type_cases[] = {
        {json{{"type", 3}}, "type must be string, but is number"},
        {json{{"type", "LeakyReLU"}, {"negative_slope", "x"}}, "type must be number, but is string"},
        {json{{"type", "PReLU"}, {"negative_slopes", 0.5}}, "type must be array, but is number"},
        {json{{"type", "PReLU"}, {"negative_slopes", {0.5, "x"}}}, "type must be number, but is string"},
    };
    for (const Case& c : type_cases) {
        try {
            ActivationConfig::from_json(c.value);
            ADD_FAILURE() << c.value.dump();
        } catch (const json::type_error& e) {
            // The library puts its own prefix with an error number before the message, so only the
            // ending is compared.
            EXPECT_TRUE(std::string(e.what()).ends_with(c.text)) << e.what();
        }
    }
    // A missing "type" key surfaces as the library's out_of_range, distinct from a key with the
    // wrong kind of value.
    EXPECT_THROW(ActivationConfig::from_json(json{{"negative_slope", 1}}), json::out_of_range);
}

TEST(Activations, LookupTable)
{
    const auto exact = Activation::find_activation("Tanh");
    // Nine points over -4 to 4 lie exactly 1 apart, so each integer input falls on a stored point
    // and must return the stored tanh without interpolation error.
    Activation::enable_lut("Tanh", -4.0f, 4.0f, 9);
    const auto table = Get(ActivationType::Tanh);
    EXPECT_NE(table, exact);
    for (int i = -4; i <= 4; ++i) {
        EXPECT_EQ(Apply(table, static_cast<float>(i)), std::tanh(static_cast<float>(i))) << i;
    }
    const float a = std::tanh(1.0f), b = std::tanh(2.0f);
    // 1.25 lies a quarter of the way from point 1 to point 2: about 0.7616 + 0.25 * (0.9640 -
    // 0.7616) = 0.8122, not the true tanh of 1.25.
    EXPECT_NEAR(Apply(table, 1.25f), a + 0.25f * (b - a), 1e-6);
    EXPECT_EQ(Apply(table, -4.5f), std::tanh(-4.0f));
    // Inputs outside the range take the end value. One this large also shows that the clamp comes
    // before any conversion to an index, where it would not fit.
    EXPECT_EQ(Apply(table, -1e9f), std::tanh(-4.0f));
    EXPECT_EQ(Apply(table, 4.0f), std::tanh(4.0f));
    EXPECT_EQ(Apply(table, 50.0f), std::tanh(4.0f));
    // The registry is shared by the whole process, so the table has to be removed again or later
    // tests would get it for Tanh. Disabling brings back the very same object, not an equal one.
    Activation::disable_lut("Tanh");
    EXPECT_EQ(Get(ActivationType::Tanh), exact);
}

TEST(Activations, LookupTableAffectsOnlyLaterModels)
{
    const auto before = Get(ActivationType::Sigmoid);
    // 1025 points over a width of 16 give a step of 1/64, fine enough for linear interpolation to
    // stay well inside the 1e-4 allowed below.
    Activation::enable_lut("Sigmoid", -8.0f, 8.0f, 1025);
    const auto during = Get(ActivationType::Sigmoid);
    EXPECT_NE(during, before);
    EXPECT_NEAR(Apply(during, 0.3f), Apply(before, 0.3f), 1e-4);
    Activation::disable_lut("Sigmoid");
    EXPECT_EQ(Get(ActivationType::Sigmoid), before);
    EXPECT_NEAR(Apply(during, 0.3f), Apply(before, 0.3f), 1e-4); // a held table still works
}

TEST(Activations, LookupTableRefusals)
{
    const auto relu = Activation::find_activation("ReLU");
    try {
        Activation::enable_lut("ReLU", -1.0f, 1.0f, 16);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Tried to enable LUT for a function other than Tanh, Sigmoid, or SiLU");
    }
    // A refused call must leave the registry entry as it was, so the pointer is compared and not
    // just the output.
    EXPECT_EQ(Activation::find_activation("ReLU"), relu);
    try {
        Activation::disable_lut("ReLU");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Tried to disable LUT for a function other than Tanh, Sigmoid, or SiLU");
    }
    const auto silu = Activation::find_activation("SiLU");
    // Interpolation needs two points and a range of positive width; one point or equal bounds
    // would make the step a division by zero.
    EXPECT_THROW(Activation::enable_lut("SiLU", -1.0f, 1.0f, 1), std::invalid_argument);
    EXPECT_THROW(Activation::enable_lut("SiLU", -1.0f, 1.0f, 0), std::invalid_argument);
    EXPECT_THROW(Activation::enable_lut("SiLU", 1.0f, 1.0f, 16), std::invalid_argument);
    EXPECT_EQ(Activation::find_activation("SiLU"), silu);
}

TEST(Activations, FastTanhSwitch)
{
    const auto exact = Activation::find_activation("Tanh");
    const auto fast = Activation::find_activation("Fasttanh");
    EXPECT_FALSE(Activation::fast_tanh_selected());
    Activation::select_fast_tanh();
    // The repeated call is deliberate. If selecting saved whatever Tanh currently is, the second
    // call would save the fast version and the exact one could not be restored below.
    Activation::select_fast_tanh();
    EXPECT_TRUE(Activation::fast_tanh_selected());
    EXPECT_EQ(Get(ActivationType::Tanh), fast);
    Activation::select_exact_tanh();
    EXPECT_FALSE(Activation::fast_tanh_selected());
    EXPECT_EQ(Get(ActivationType::Tanh), exact);
}

} // namespace
