#pragma once
// Base classes of every neural model: nam::DSP (the block-processing contract,
// reset and prewarm, the descriptive data of a model file) and nam::Buffer (a
// model with a history of past input samples).
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace nam {

// Prewarm flag that models built on this thread start with (true on every thread).
extern thread_local bool prewarm_on_reset_default;

// Sets this thread's prewarm_on_reset_default for its lifetime and puts the
// previous value back when it ends, also by an exception.
class PrewarmDefaultScope
{
public:
    explicit PrewarmDefaultScope(bool value) noexcept : previous_(prewarm_on_reset_default)
    {
        prewarm_on_reset_default = value;
    }
    ~PrewarmDefaultScope() { prewarm_on_reset_default = previous_; }
    PrewarmDefaultScope(const PrewarmDefaultScope&) = delete;
    PrewarmDefaultScope& operator=(const PrewarmDefaultScope&) = delete;

private:
    bool previous_;
};

class DSP
{
public:
    // Throws std::runtime_error "Channel counts must be positive" when a count is below 1.
    DSP(int in_channels, int out_channels, double expected_sample_rate);
    virtual ~DSP() = default;
    DSP(const DSP&) = delete;
    DSP& operator=(const DSP&) = delete;

    // Runs prewarm_samples() frames of silence through process; for reset time only.
    virtual void prewarm();
    // input and output are arrays of channel pointers of num_frames floats each.
    virtual void process(float** input, float** output, int num_frames);
    virtual int prewarm_samples() { return 0; }
    virtual void reset(double sample_rate, int max_buffer_size);
    virtual void set_prewarm_on_reset(bool prewarm);
    // Overrides call this first, then size their own per-block storage.
    virtual void set_max_buffer_size(int max_buffer_size);

    double get_loudness() const;
    void set_loudness(double loudness_value);
    bool has_input_level() const { return input_level_dbu.has_value(); }
    bool has_output_level() const { return output_level_dbu.has_value(); }
    double get_input_level() const { return input_level_dbu.value_or(0.0f); }
    double get_output_level() const { return output_level_dbu.value_or(0.0f); }
    void set_input_level(double level) { input_level_dbu = static_cast<float>(level); }
    void set_output_level(double level) { output_level_dbu = static_cast<float>(level); }
    bool get_prewarm_on_reset() const { return prewarm_on_reset.load(std::memory_order_acquire); }
    int get_in_channels() const { return in_channels; }
    int get_out_channels() const { return out_channels; }
    double get_expected_sample_rate() const { return expected_sample_rate; }

    // A reset that prewarms whatever the flag says; the flag is kept.
    void reset_and_prewarm(double sample_rate, int max_buffer_size);

protected:
    std::optional<double> loudness;
    double expected_sample_rate;
    std::optional<double> external_sample_rate;
    int max_buffer_size = 0;
    std::atomic<bool> prewarm_on_reset;
    int in_channels;
    int out_channels;
    std::optional<float> input_level_dbu;
    std::optional<float> output_level_dbu;
};

// A model that needs the last receptive_field input samples of each channel.
//
// set_max_buffer_size sizes the input buffers for blocks of that length (keeping
// the history), so process allocates nothing for such blocks; a longer block
// grows the buffers and restarts the history from silence.
class Buffer : public DSP
{
public:
    Buffer(int in_channels, int out_channels, int receptive_field, double expected_sample_rate);

    void set_max_buffer_size(int max_buffer_size) override;

    void set_receptive_field(int receptive_field_value);
    void set_receptive_field(int receptive_field_value, int input_buffer_size);
    void reset_input_buffer() { input_buffer_offset = receptive_field; }
    void advance_input_buffer(int num_frames) { input_buffer_offset += num_frames; }

    // Called first by a model's process: stores the block at input_buffer_offset.
    virtual void update_buffers(float** input, int num_frames);
    virtual void rewind_buffers();

protected:
    int receptive_field = 0;
    std::int64_t input_buffer_offset = 0;
    std::vector<std::vector<float>> input_buffers;
    std::vector<std::vector<float>> outputs;

private:
    void presize_buffers();
};

} // namespace nam
