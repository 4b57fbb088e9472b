// Model documents through the configuration registry.
#include "fxcore/nam/model/model_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using nlohmann::json;

// What a test architecture's model saw when it was built.
class RecordingModel : public nam::DSP
{
public:
    // The base class is built first, so the flag can be read here. It is stored because get_dsp
    // may set the flag again once the model is finished, which would hide what the constructor
    // saw.
    RecordingModel(std::vector<float> weights_value, double rate)
        : nam::DSP(1, 1, rate), weights(std::move(weights_value)), flag_at_construction(get_prewarm_on_reset())
    {
    }
    double expected_rate() const { return expected_sample_rate; }

    std::vector<float> weights;
    bool flag_at_construction;
};

class RecordingConfig : public nam::ModelConfig
{
public:
    explicit RecordingConfig(int size_value) : size(size_value) {}
    // Stands for an architecture that knows its weight count from its config. The check comes
    // before the model is built, so a mismatch leaves nothing behind, and the weights are moved on
    // into the model.
    std::unique_ptr<nam::DSP> create(std::vector<float> weights, double sample_rate) override
    {
        if (static_cast<int>(weights.size()) != size) {
            throw std::runtime_error("Params vector does not match expected size based on architecture parameters");
        }
        return std::make_unique<RecordingModel>(std::move(weights), sample_rate);
    }

private:
    int size;
};

// The rate argument is not needed. Using at() makes a missing key or a config that is not an
// object throw the JSON library's own error, which one of the refused cases relies on.
std::unique_ptr<nam::ModelConfig> ParseRecording(const json& config, double)
{
    return std::make_unique<RecordingConfig>(config.at("size").get<int>());
}

// Registered like every architecture: from its own unit, before main.
const nam::ConfigParserRegistration s_Registration("TestArch", ParseRecording);

// The smallest document that loads. The tests below change one key at a time from here. Its
// weights mix integers and fractions and are all exact as floats, so they can be compared with ==.
json Document()
{
    return json{{"version", "0.5.0"},
                {"architecture", "TestArch"},
                {"config", {{"size", 3}}},
                {"weights", {0.5, -1, 2.25}}};
}

json Without(const char* key)
{
    json doc = Document();
    doc.erase(key);
    return doc;
}

// Replaces the key if Document() has it and adds it otherwise, which is how optional keys such as
// metadata and sample_rate get in.
json With(const char* key, json value)
{
    json doc = Document();
    doc[key] = std::move(value);
    return doc;
}

// Throws std::bad_cast if the model came from another architecture. The result refers into the
// model, so it must not outlive the pointer passed in.
const RecordingModel& AsRecording(const std::unique_ptr<nam::DSP>& model)
{
    return dynamic_cast<const RecordingModel&>(*model);
}

enum class Error
{
    runtime,     // std::runtime_error with exactly this text
    type_error,  // the JSON library's type error ending with this text
    out_of_range // the JSON library's out-of-range error ending with this text
};

struct RefusedCase
{
    const char* name;
    json document;
    Error error;
    // Null marks the one case that is expected to end in std::out_of_range, whose full message is
    // checked in its own handler.
    const char* text;
};

TEST(ModelLoading, RefusedDocuments)
{
    // Has two faults at once. The error that comes back shows that the version is judged before
    // the weights are looked for.
    json missing_weights_bad_version = Without("weights");
    missing_weights_bad_version["version"] = "0.4.0";
    const RefusedCase cases[] = {
        {"version too new", With("version", "0.8.0"), Error::runtime, "Model config is an unsupported version 0.8.0."},
        {"version too old", With("version", "0.4.9"), Error::runtime, "Model config is an unsupported version 0.4.9."},
        {"version malformed", With("version", "0.7"), Error::runtime, "Model config is an unsupported version 0.7."},
        {"version huge", With("version", "0.5.99999999999"), Error::runtime, nullptr},
        {"version not a string", With("version", 5), Error::type_error, "type must be string, but is number"},
        {"version missing", Without("version"), Error::out_of_range, "key 'version' not found"},
        {"config missing", Without("config"), Error::out_of_range, "key 'config' not found"},
        {"weights missing", Without("weights"), Error::runtime, "Corrupted model file is missing weights."},
        {"version checked first", missing_weights_bad_version, Error::runtime,
         "Model config is an unsupported version 0.4.0."},
        {"weights not an array", With("weights", "0.5"), Error::type_error, "type must be array, but is string"},
        {"weight not a number", With("weights", {0.5, "x", 1}), Error::type_error,
         "type must be number, but is string"},
        {"architecture missing", Without("architecture"), Error::out_of_range, "key 'architecture' not found"},
        {"architecture not a string", With("architecture", json::array()), Error::type_error,
         "type must be string, but is array"},
        {"unknown architecture", With("architecture", "Wavenet"), Error::runtime,
         "No config parser registered for architecture: Wavenet"},
        {"architecture case", With("architecture", "testarch"), Error::runtime,
         "No config parser registered for architecture: testarch"},
        {"metadata loudness not a number", With("metadata", {{"loudness", "loud"}}), Error::type_error,
         "type must be number, but is string"},
        {"metadata level not a number", With("metadata", {{"output_level_dbu", json::array()}}), Error::type_error,
         "type must be number, but is array"},
        {"sample rate not a number", With("sample_rate", "48k"), Error::type_error,
         "type must be number, but is string"},
        {"config refused by its parser", With("config", "small"), Error::type_error, "cannot use at() with string"},
        {"weights refused by the model", With("weights", {1, 2}), Error::runtime,
         "Params vector does not match expected size based on architecture parameters"},
        {"not an object: array", json::array({1, 2}), Error::type_error, "cannot use at() with array"},
        {"not an object: string", json("model"), Error::type_error, "cannot use at() with string"},
        {"not an object: number", json(0.5), Error::type_error, "cannot use at() with number"},
        {"not an object: null", json(), Error::type_error, "cannot use at() with null"},
    };
    // One loop serves every case. None of the four caught types derives from another, since the
    // JSON errors come straight from a std::exception base and std::out_of_range is a logic error,
    // so each failure reaches exactly one handler.
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            nam::get_dsp(c.document);
            ADD_FAILURE() << "loaded";
        } catch (const json::type_error& e) {
            EXPECT_EQ(c.error, Error::type_error) << e.what();
            // Only the end is compared because the JSON library puts its own prefix, with an error
            // number, in front of the message.
            EXPECT_TRUE(std::string(e.what()).ends_with(c.text)) << e.what();
        } catch (const json::out_of_range& e) {
            EXPECT_EQ(c.error, Error::out_of_range) << e.what();
            EXPECT_TRUE(std::string(e.what()).ends_with(c.text)) << e.what();
        } catch (const std::out_of_range& e) {
            // Reached by the version whose last part has too many digits for an int. The null text
            // identifies the case here, and c.error is not consulted.
            EXPECT_EQ(c.text, nullptr);
            EXPECT_STREQ(e.what(), "Version string out of range: 0.5.99999999999");
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(c.error, Error::runtime) << e.what();
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(ModelLoading, PlainDocumentHasNoMetadata)
{
    const auto model = nam::get_dsp(Document());
    const RecordingModel& recording = AsRecording(model);
    EXPECT_EQ(recording.weights, (std::vector<float>{0.5f, -1.0f, 2.25f}));
    // With no sample_rate in the document, the model is built with a rate of -1.0.
    EXPECT_EQ(recording.expected_rate(), -1.0);
    EXPECT_THROW(model->get_loudness(), std::runtime_error);
    EXPECT_FALSE(model->has_input_level());
    EXPECT_FALSE(model->has_output_level());
    EXPECT_TRUE(model->get_prewarm_on_reset());
}

TEST(ModelLoading, MetadataAndSampleRate)
{
    // A null level counts as absent, so the input level stays unset while its neighbours are
    // applied.
    json doc = With("metadata", {{"loudness", -20.0}, {"input_level_dbu", nullptr}, {"output_level_dbu", 7.5}});
    // Given as an integer on purpose: any JSON number is accepted and reaches the model as a
    // double.
    doc["sample_rate"] = 44100;
    const auto model = nam::get_dsp(doc);
    EXPECT_EQ(model->get_loudness(), -20.0);
    EXPECT_FALSE(model->has_input_level());
    EXPECT_TRUE(model->has_output_level());
    EXPECT_EQ(model->get_output_level(), 7.5);
    EXPECT_EQ(AsRecording(model).expected_rate(), 44100.0);

    // Metadata that is not an object is skipped as a whole and the load succeeds. A wrongly typed
    // value inside an object is refused instead, as the cases above show.
    const auto ignored = nam::get_dsp(With("metadata", "loud"));
    EXPECT_THROW(ignored->get_loudness(), std::runtime_error);
    EXPECT_FALSE(ignored->has_input_level());
}

TEST(ModelLoading, PartialVersionWarnsOnEachCheck)
{
    const std::string line = "Model config is a partially-supported version 0.7.5. Continuing with partial support.\n";
    testing::internal::CaptureStderr();
    nam::get_dsp(With("version", "0.7.5"));
    // The same line appears twice because one load checks the version two times. Dropping or
    // adding a check would change this output.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
}

TEST(ModelLoading, RecordIsLeftWithTheCaller)
{
    nam::ModelData data;
    json doc = With("metadata", {{"loudness", -3}});
    doc["sample_rate"] = 48000.0;
    // This overload also fills the caller's record with the parsed parts of the document, weights
    // included.
    const auto model = nam::get_dsp(doc, data);
    EXPECT_EQ(data.version, "0.5.0");
    EXPECT_EQ(data.architecture, "TestArch");
    EXPECT_EQ(data.config, (json{{"size", 3}}));
    EXPECT_EQ(data.metadata, (json{{"loudness", -3}}));
    EXPECT_EQ(data.weights, (std::vector<float>{0.5f, -1.0f, 2.25f}));
    EXPECT_EQ(data.expected_sample_rate, 48000.0);

    // Builds a second model from the record alone. It can only work if the first build did not
    // move the weights out of it.
    const auto again = nam::get_dsp(data);
    EXPECT_EQ(again->get_loudness(), -3.0);
    // The second build must leave the weights in place too, so that one record can serve any
    // number of models.
    EXPECT_EQ(data.weights.size(), 3u);
}

TEST(ModelLoading, SecondRegistrationIsRefused)
{
    try {
        // The replacement parser throws if it is ever called. A registration that reported an
        // error but still took the new parser would therefore fail at the load below.
        nam::register_config_parser("TestArch", [](const json&, double) -> std::unique_ptr<nam::ModelConfig> {
            throw std::logic_error("replaced");
        });
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Config parser already registered for: TestArch");
    }
    EXPECT_NO_THROW(nam::get_dsp(Document()));
}

TEST(ModelLoading, PrewarmChoiceActsDuringTheBuild)
{
    const auto model = nam::get_dsp(Document(), false);
    // The choice has to be in force while the constructor runs, since a model takes its flag from
    // the default at that moment.
    EXPECT_FALSE(AsRecording(model).flag_at_construction);
    // The finished model carries the surrounding default and not the argument, which applies to
    // the build only.
    EXPECT_TRUE(model->get_prewarm_on_reset());
    EXPECT_TRUE(nam::prewarm_on_reset_default);

    // Four weights against a size of 3 make the build throw, and the default must be put back on
    // that path as well.
    EXPECT_THROW(nam::get_dsp(With("weights", {1, 2, 3, 4}), false), std::runtime_error);
    EXPECT_TRUE(nam::prewarm_on_reset_default);

    // The reverse case: the surrounding default is off and the argument is on. The constructor
    // sees true and the finished model ends up with false.
    nam::PrewarmDefaultScope scope(false);
    const auto chosen = nam::get_dsp(Document(), true);
    EXPECT_TRUE(AsRecording(chosen).flag_at_construction);
    EXPECT_FALSE(chosen->get_prewarm_on_reset());
}

class ModelFile : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nam_model_XXXXXX").string();
        // mkdtemp replaces the six X characters in place and creates the directory, so it needs
        // writable memory and the final name is read back from pattern. A fatal failure here keeps
        // the test body from running.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path Write(const std::string& name, const std::string& text)
    {
        const auto path = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is handed to the loader.
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(ModelFile, LoadsFromAFile)
{
    nam::ModelData data;
    const auto model = nam::get_dsp_from_file(Write("m.nam", Document().dump()), data);
    EXPECT_EQ(AsRecording(model).weights.size(), 3u);
    EXPECT_EQ(data.architecture, "TestArch");
}

TEST_F(ModelFile, MissingAndBrokenFiles)
{
    try {
        nam::get_dsp_from_file(dir_ / "absent.nam");
        FAIL();
    } catch (const std::runtime_error& e) {
        // The line break at the end belongs to the message.
        EXPECT_STREQ(e.what(), "Config file doesn't exist!\n");
    }
    // The text stops after the colon. The JSON library's parse error comes through as it is, not
    // turned into a std::runtime_error.
    EXPECT_THROW(nam::get_dsp_from_file(Write("broken.nam", "{\"version\": ")), json::parse_error);
}

} // namespace
