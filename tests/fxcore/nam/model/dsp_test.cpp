// Model base classes: processing contract, reset and prewarm, input history.
#include "fxcore/nam/model/dsp.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

// Counts process calls; prewarm length is settable.
class CountingModel : public nam::DSP
{
public:
    using nam::DSP::DSP;
    // The length that prewarm works from. It stays 0 until a test sets the field, so a freshly
    // built model asks for no silence at all.
    int prewarm_samples() override { return samples; }
    void process(float** input, float** output, int num_frames) override
    {
        // Counted here rather than in the base class, so blocks that prewarm sends through the
        // virtual call are included as well as direct ones.
        ++calls;
        last_frames = num_frames;
        nam::DSP::process(input, output, num_frames);
    }
    void set_max_buffer_size(int n) override
    {
        ++sizings;
        nam::DSP::set_max_buffer_size(n);
    }
    int max_frames() const { return max_buffer_size; }
    // Returns -1.0 while the optional is empty, which lets a test tell "no reset yet" from a real
    // rate.
    double external_rate() const { return external_sample_rate.value_or(-1.0); }

    int samples = 0;
    int calls = 0;
    int last_frames = 0;
    int sizings = 0;
};

// Output = input delayed by the receptive field, read from the history.
class DelayModel : public nam::Buffer
{
public:
    DelayModel(int receptive_field_value) : nam::Buffer(1, 1, receptive_field_value, 48000.0) {}
    void process(float** input, float** output, int num_frames) override
    {
        // This has to run before the history pointer is taken. It can replace the buffer with a
        // longer one or move the offset back to the start, and either would leave an earlier
        // pointer aimed at the wrong samples.
        update_buffers(input, num_frames);
        // Points receptive_field samples before the start of the block just written, so frame f
        // reads the input from that many frames ago. With a field of 100 and a 128-frame block,
        // frames 0 to 99 come from earlier blocks and frames 100 to 127 read the first 28 samples
        // of the current one.
        const float* history = input_buffers[0].data() + input_buffer_offset - receptive_field;
        for (int f = 0; f < num_frames; ++f) {
            output[0][f] = history[f];
        }
        advance_input_buffer(num_frames);
    }
    std::size_t buffer_length() const { return input_buffers[0].size(); }
    const std::vector<float>& buffer() const { return input_buffers[0]; }
    std::int64_t offset() const { return input_buffer_offset; }
    std::size_t output_length() const { return outputs[0].size(); }

    // Wraps single-channel buffers as the arrays of channel pointers that process expects. The
    // addresses of the parameters are enough because they are needed only during the call.
    void run(float* in, float* out, int n) { process(&in, &out, n); }
};

TEST(DSP, ChannelCountsMustBePositive)
{
    // Covers a zero on either side and a negative count paired with a valid one, so each side has
    // to be checked separately.
    for (const auto& [in, out] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, 2}}) {
        try {
            nam::DSP dsp(in, out, 48000.0);
            ADD_FAILURE() << in << " " << out;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Channel counts must be positive");
        }
        EXPECT_THROW(nam::Buffer(in, out, 4, 48000.0), std::runtime_error);
    }
}

TEST(DSP, BaseProcessCopiesSharedChannelsAndZeroesTheRest)
{
    std::vector<float> a{1, 2, 3}, b{4, 5, 6}, o1(3, 9.0f), o2(3, 9.0f);
    float* two_in[] = {a.data(), b.data()};
    float* one_out[] = {o1.data()};
    // With two inputs and one output, only the first input is copied and the second is dropped.
    nam::DSP(2, 1, 48000.0).process(two_in, one_out, 3);
    EXPECT_EQ(o1, a);

    float* one_in[] = {b.data()};
    float* two_out[] = {o1.data(), o2.data()};
    // The second output has no matching input. It still holds 9.0 from its construction, so
    // reading zeros proves that it was cleared and not merely skipped.
    nam::DSP(1, 2, 48000.0).process(one_in, two_out, 3);
    EXPECT_EQ(o1, b);
    EXPECT_EQ(o2, std::vector<float>(3, 0.0f));

    std::vector<float> untouched(3, 7.0f);
    float* out[] = {untouched.data()};
    // A block of zero frames must leave the output memory as it was.
    nam::DSP(1, 1, 48000.0).process(one_in, out, 0);
    EXPECT_EQ(untouched, std::vector<float>(3, 7.0f));
}

TEST(DSP, PrewarmRunsWholeBlocksOfSilence)
{
    CountingModel idle(1, 1, 48000.0);
    idle.prewarm();
    // No size was ever given, yet the model ends up at 4096 frames after prewarm, even though zero
    // samples lead to no process call.
    EXPECT_EQ(idle.max_frames(), 4096);
    EXPECT_EQ(idle.calls, 0);

    CountingModel model(1, 1, 48000.0);
    model.samples = 4097;
    model.set_max_buffer_size(64);
    model.prewarm();
    // 4097 samples in blocks of 64 round up to 65 blocks, or 4160 samples. The last block is a
    // full 64 frames and is not cut down to the one sample left over.
    EXPECT_EQ(model.calls, 65);
    EXPECT_EQ(model.last_frames, 64);
}

TEST(DSP, ResetPrewarmsOnlyWithTheFlag)
{
    CountingModel model(1, 1, 44100.0);
    model.samples = 10;
    // The 44100 given to the constructor is not the external rate. That one is empty until reset
    // supplies it.
    EXPECT_EQ(model.external_rate(), -1.0);
    model.set_prewarm_on_reset(false);
    model.reset(48000.0, 32);
    EXPECT_EQ(model.external_rate(), 48000.0);
    EXPECT_EQ(model.max_frames(), 32);
    EXPECT_EQ(model.calls, 0);

    model.reset_and_prewarm(48000.0, 32);
    // Ten samples fit in one block of 32. The call prewarms although the flag is off, and
    // afterwards the flag is off again.
    EXPECT_EQ(model.calls, 1);
    EXPECT_FALSE(model.get_prewarm_on_reset());

    model.set_prewarm_on_reset(true);
    model.reset(48000.0, 4);
    // Ten samples in blocks of 4 need three blocks, added to the one call counted earlier.
    EXPECT_EQ(model.calls, 1 + 3);
}

TEST(DSP, ResetAndPrewarmRestoresTheFlagWhenResetThrows)
{
    class Failing : public nam::DSP
    {
    public:
        Failing() : nam::DSP(1, 1, 48000.0) {}
        // Makes reset fail partway, since reset sizes the model through this virtual method.
        void set_max_buffer_size(int) override { throw std::runtime_error("no room"); }
    };
    Failing model;
    model.set_prewarm_on_reset(false);
    EXPECT_THROW(model.reset_and_prewarm(48000.0, 64), std::runtime_error);
    // The caller's choice must survive the exception, or a failed reset would leave prewarming
    // switched on.
    EXPECT_FALSE(model.get_prewarm_on_reset());
}

TEST(DSP, LoudnessAndLevels)
{
    nam::DSP model(1, 1, 48000.0);
    try {
        model.get_loudness();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Asked for loudness of a model that doesn't know how loud it is!");
    }
    model.set_loudness(-18.5);
    EXPECT_EQ(model.get_loudness(), -18.5);

    EXPECT_FALSE(model.has_input_level());
    EXPECT_FALSE(model.has_output_level());
    model.set_input_level(12.2);
    model.set_output_level(-3.0);
    EXPECT_TRUE(model.has_input_level());
    // The level passes through a float, so 12.2 comes back as the nearest float widened to double.
    // -3.0 is exact in both types and needs no such cast.
    EXPECT_EQ(model.get_input_level(), static_cast<double>(12.2f));
    EXPECT_EQ(model.get_output_level(), -3.0);
}

TEST(DSP, PrewarmDefaultIsScoped)
{
    EXPECT_TRUE(nam::prewarm_on_reset_default);
    try {
        nam::PrewarmDefaultScope scope(false);
        EXPECT_FALSE(nam::DSP(1, 1, 48000.0).get_prewarm_on_reset());
        // Leaves the scope by an exception, so the default can only be restored by the scope's
        // destructor during unwinding.
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(nam::prewarm_on_reset_default);
    EXPECT_TRUE(nam::DSP(1, 1, 48000.0).get_prewarm_on_reset());
}

TEST(Buffer, GrowsForLargerBlocksWithoutASize)
{
    DelayModel model(100);
    // 32 times the receptive field of 100.
    EXPECT_EQ(model.buffer_length(), 3200u);
    // Writing starts one receptive field in, so the first frames already have 100 zeros of history
    // behind them.
    EXPECT_EQ(model.offset(), 100);
    EXPECT_EQ(model.buffer(), std::vector<float>(3200, 0.0f));

    std::vector<float> in(128, 1.0f), out(128);
    model.run(in.data(), out.data(), 64);
    EXPECT_EQ(model.buffer_length(), 3200u);
    EXPECT_EQ(model.buffer()[100], 1.0f);
    EXPECT_EQ(model.offset(), 164);
    EXPECT_EQ(model.output_length(), 64u);

    std::iota(in.begin(), in.end(), 1.0f);
    model.run(in.data(), out.data(), 128);
    // 100 + 32 * 128 = 4196 samples no longer fit in 3200, and 8192 is the next power of two above
    // that.
    EXPECT_EQ(model.buffer_length(), 8192u);
    EXPECT_EQ(model.buffer()[163], 0.0f); // history lost with the growth
    EXPECT_EQ(model.buffer()[164], 1.0f);
    // The offset carries on from 164 to 164 + 128 even though the older samples were cleared.
    EXPECT_EQ(model.offset(), 292);
    EXPECT_EQ(model.output_length(), 128u);
}

TEST(Buffer, RewindKeepsTheLatestSamples)
{
    DelayModel model(100);
    // Asks for the 8192 samples up front, so blocks of 128 do not cause a growth that would wipe
    // the history under test.
    model.set_receptive_field(100, 8192);
    std::vector<float> in(128), out(128);
    float next = 1.0f;
    int blocks = 0;
    // Stops when the next block would run past the end. From an offset of 100, 63 blocks bring it
    // to 8164, and one more would end at 8292.
    while (model.offset() + 128 <= 8192) {
        for (auto& x : in) {
            x = next++;
        }
        model.run(in.data(), out.data(), 128);
        ++blocks;
    }
    const float last = next - 1.0f;
    for (auto& x : in) {
        x = next++;
    }
    model.run(in.data(), out.data(), 128);
    // The rewind moves the latest 100 samples to the front: index 0 holds last - 99 and index 99
    // holds last, directly before the new block at index 100.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(model.buffer()[i], last - 99 + i);
    }
    EXPECT_EQ(model.buffer()[100], last + 1.0f);
    EXPECT_EQ(model.offset(), 228);
    EXPECT_EQ(out[0], last - 99); // continuous delay across the rewind
}

// set_max_buffer_size makes room for its blocks and keeps the history.
TEST(Buffer, SizingForLargerBlocksKeepsHistory)
{
    DelayModel model(100);
    model.reset(48000.0, 64);
    EXPECT_EQ(model.buffer_length(), 3200u); // already room for 100 + 32 * 64
    std::vector<float> in(128), out(128);
    std::vector<float> played, heard;
    float next = 1.0f;
    // Plays 75 blocks of 64 and then 75 of 128. Both stretches are longer than the buffer in use
    // at the time, so each also passes through a rewind.
    for (int b = 0; b < 150; ++b) {
        const int n = b < 75 ? 64 : 128;
        if (b == 75) {
            // Resizing in the middle of the stream does the growth here, outside process, and
            // unlike growth inside process it must not lose the delayed samples.
            model.set_max_buffer_size(128);
            EXPECT_EQ(model.buffer_length(), 8192u);
        }
        for (int f = 0; f < n; ++f) {
            in[f] = next++;
        }
        played.insert(played.end(), in.begin(), in.begin() + n);
        model.run(in.data(), out.data(), n);
        heard.insert(heard.end(), out.begin(), out.begin() + n);
    }
    EXPECT_EQ(model.buffer_length(), 8192u);
    for (std::size_t t = 0; t < heard.size(); ++t) {
        // The first 100 outputs are the initial zeros, and after that heard[100] is played[0], and
        // so on. A single lost or repeated sample would shift everything after it, so the check
        // stops at the first mismatch.
        ASSERT_EQ(heard[t], t < 100 ? 0.0f : played[t - 100]) << t;
    }
}

} // namespace
