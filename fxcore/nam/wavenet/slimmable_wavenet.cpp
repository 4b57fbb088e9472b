/*
 * Cuts smaller WaveNets out of one full weight list and swaps them in between process calls.
 * select_size turns a size into channel counts, build_model walks the full weights block by block
 * and keeps the wanted part, and the finished record goes into the staged slot. process takes it
 * from there, makes it active and pushes the old record onto the retired list, which
 * collect_retired empties on the other side. Ownership moves with the atomic exchanges. Calls to
 * select_size must not overlap, since size_current and size_previous are plain vectors.
 */
#include "fxcore/nam/wavenet/slimmable_wavenet.h"

#include "fxcore/nam/wavenet/wavenet.h"
#include "fxcore/nam/wavenet/wavenet_config.h"
#include "fxcore/nam/model/weight_reader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace nam::slimmable_wavenet {

using nlohmann::json;
using wavenet::FiLMParams;
using wavenet::GatingMode;
using wavenet::LayerArrayParams;

namespace {

// Runs in the base-class initialiser, before the constructor has checked anything and before
// params is moved into its member, so an empty list has to give 0 instead of reaching back().
int OutChannels(const std::vector<LayerArrayParams>& params)
{
    return params.empty() ? 0 : params.back().head_size;
}

// Copies the kept part of an R x K block (each entry `taps` values) and of its bias.
void SliceBlock(WeightReader& cursor, std::vector<float>& out, int rows, int cols, int new_rows, int new_cols,
                int taps, bool bias, int new_bias)
{
    // The cursor passes over every entry, kept or not, so that the next block starts at the right
    // value. With 2 rows, 2 columns, 3 taps and a new shape of 1 x 1, 12 values are read and the
    // first 3 are copied.
    if (rows > 0) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const float* v = cursor.take(taps);
                if (r < new_rows && c < new_cols) {
                    out.insert(out.end(), v, v + taps);
                }
            }
        }
    }
    // All bias values of the block are consumed, but only the first new_bias are kept. The clamp
    // stops the copy from running past the values just taken.
    if (bias && rows > 0) {
        const float* b = cursor.take(rows);
        out.insert(out.end(), b, b + std::clamp(new_bias, 0, rows));
    }
}

// For blocks whose shape does not depend on the chosen channel counts.
void CopyWhole(WeightReader& cursor, std::vector<float>& out, std::int64_t count)
{
    const float* v = cursor.take(count);
    out.insert(out.end(), v, v + count);
}

} // namespace

// The arguments are moved into the members first, so the body must check the members and not the
// parameters. The full-size model is built last and becomes active directly, which gives process a
// model from its first call on.
SlimmableWavenet::SlimmableWavenet(std::vector<LayerArrayParams> params, std::vector<std::vector<int>> lists,
                                   int in_channels_, bool with_head_, json condition_config,
                                   std::vector<float> weights_, float head_scale_, double expected_sample_rate_)
    : DSP(in_channels_, OutChannels(params), expected_sample_rate_), layer_array_params(std::move(params)),
      per_array_allowed_channels(std::move(lists)), in_channels_full(in_channels_), head_scale(head_scale_),
      with_head(with_head_), condition_dsp_config(std::move(condition_config)), weights(std::move(weights_))
{
    if (per_array_allowed_channels.size() != layer_array_params.size()) {
        throw std::runtime_error(
            "SlimmableWavenet: per_array_allowed_channels size must match number of layer arrays");
    }
    bool any = false;
    for (std::size_t a = 0; a < layer_array_params.size(); ++a) {
        const std::vector<int>& list = per_array_allowed_channels[a];
        // An empty list marks an array that keeps its full width at every size.
        if (list.empty()) {
            continue;
        }
        any = true;
        for (std::size_t i = 1; i < list.size(); ++i) {
            if (list[i] <= list[i - 1]) {
                throw std::runtime_error("SlimmableWavenet: allowed_channels must be sorted ascending");
            }
        }
        // Together with the ascending order this means that no entry exceeds the full count, and
        // that size 1 selects the full width.
        if (list.back() != layer_array_params[a].channels) {
            throw std::runtime_error("SlimmableWavenet: last allowed_channels entry must equal the full channel "
                                     "count for that array");
        }
    }
    if (!any) {
        throw std::runtime_error("SlimmableWavenet: at least one layer array must have allowed_channels");
    }
    // build_model passes no head configuration on, and WaveNet refuses with_head without one.
    if (with_head) {
        throw std::runtime_error("SlimmableWavenet: post-stack head is not supported");
    }
    std::vector<int> full;
    for (const LayerArrayParams& p : layer_array_params) {
        full.push_back(p.channels);
    }
    auto record = std::make_unique<StagedSlimModel>();
    record->model = build_model(full);
    record->channels = full;
    // No other thread can know the object yet, so the first model needs no hand-over. With nothing
    // pending, both size views start out equal.
    active = record.release();
    size_current = full;
    size_previous = full;
}

SlimmableWavenet::~SlimmableWavenet()
{
    // Both sides must have stopped by now. The staged and active records are not on the retired
    // list, so each is deleted separately; an empty slot gives null, which delete ignores.
    collect_retired();
    delete staged.exchange(nullptr);
    delete active;
}

void SlimmableWavenet::collect_retired()
{
    // Taking the whole list in one exchange lets process go on pushing onto the emptied list
    // meanwhile. The acquire order pairs with the release in process, so the links and records are
    // visible here.
    StagedSlimModel* r = retired.exchange(nullptr, std::memory_order_acq_rel);
    while (r) {
        // The link lives inside the record, so it has to be read before the delete.
        StagedSlimModel* next = r->next;
        delete r;
        r = next;
    }
}

std::vector<int> SlimmableWavenet::channels_for_size(double size) const
{
    std::vector<int> out;
    out.reserve(layer_array_params.size());
    for (std::size_t a = 0; a < layer_array_params.size(); ++a) {
        const std::vector<int>& list = per_array_allowed_channels[a];
        if (list.empty()) {
            out.push_back(layer_array_params[a].channels);
            continue;
        }
        const int n = static_cast<int>(list.size());
        // The index is floor(n * size), held within the list. For allowed counts 2, 4 and 8, size
        // 0.5 gives floor(1.5) = 1 and so 4 channels; size 1 gives 3, which is held to index 2 and
        // so 8 channels.
        const double product = std::floor(static_cast<double>(n) * size);
        // The limits are compared as doubles before the cast, because converting a value too large
        // for an int is undefined.
        int i = product <= 0.0 ? 0 : (product >= n ? n - 1 : static_cast<int>(product));
        i = std::min(i, n - 1);
        out.push_back(list[static_cast<std::size_t>(i)]);
    }
    return out;
}

std::vector<double> SlimmableWavenet::get_size_thresholds()
{
    std::vector<double> out;
    // A list of n counts changes its pick at 1/n, 2/n and so on up to (n - 1)/n. Lists of 3 and 2
    // entries together give 1/3, 1/2 and 2/3. Steps shared by several arrays are merged, and a
    // list with one entry adds none.
    for (const std::vector<int>& list : per_array_allowed_channels) {
        const std::size_t n = list.size();
        for (std::size_t i = 1; n >= 2 && i < n; ++i) {
            out.push_back(static_cast<double>(i) / static_cast<double>(n));
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void SlimmableWavenet::reset_record(StagedSlimModel& record) const
{
    // While no positive buffer size is stored, the record stays as built, and a later reset
    // reaches it through the staged or active pointer. reset stores the rate before the size, so a
    // positive size read here comes with its rate.
    const int max = reset_max_buffer_size.load();
    if (max > 0) {
        record.model->reset(reset_sample_rate.load(), max);
    }
}

void SlimmableWavenet::select_size(double size)
{
    if (std::isnan(size) || size < 0.0) {
        throw std::invalid_argument("SlimmableWavenet: size must be a number from 0 to 1");
    }
    size = std::min(size, 1.0);
    collect_retired();
    const std::vector<int> request = channels_for_size(size);
    // size_current holds the counts that apply once a pending record is taken, so repeating a
    // request builds nothing.
    if (request == size_current) {
        return; // running already, or pending
    }
    // Take a pending record back; if it is still there, process never saw it.
    std::unique_ptr<StagedSlimModel> pending(staged.exchange(nullptr, std::memory_order_acq_rel));
    // Getting the record back means process still runs the earlier counts, so the view returns to
    // them. If 8 channels run, 4 are pending and 8 are requested, size_current becomes 8 again and
    // the next test ends the call without a build. A null result leaves size_current right as it
    // is.
    if (pending) {
        size_current = size_previous;
    }
    if (request == size_current) {
        return; // the pending change is dropped; the running model stays
    }
    auto record = std::make_unique<StagedSlimModel>();
    try {
        record->model = build_model(request);
        record->channels = request;
        reset_record(*record);
    } catch (...) {
        // The withdrawn record goes back into the slot, so a failed build leaves the earlier
        // pending change in force. size_previous has not been touched at this point.
        if (pending) {
            size_current = pending->channels;
            staged.store(pending.release(), std::memory_order_release);
        }
        throw;
    }
    // The replaced counts are kept for the next call, which needs them if it takes this record
    // back before process does.
    size_previous = size_current;
    size_current = request;
    // The release order makes the finished model visible to the exchange in process. From here on
    // this side must not use the record unless it takes it back.
    staged.store(record.release(), std::memory_order_release);
}

void SlimmableWavenet::process(float** input, float** output, int num_frames)
{
    // The slot is looked at once per call, so the model cannot change within a block.
    if (StagedSlimModel* next = staged.exchange(nullptr, std::memory_order_acq_rel)) {
        StagedSlimModel* old = active;
        active = next;
        // Hand the replaced model to the other side for freeing.
        old->next = retired.load(std::memory_order_relaxed);
        // A failed exchange writes the current list head into old->next, so the loop can retry
        // with an empty body. The release order publishes the link together with the record.
        while (!retired.compare_exchange_weak(old->next, old, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }
    active->model->process(input, output, num_frames);
}

void SlimmableWavenet::reset(double sample_rate, int max_buffer_size_)
{
    // Kept for models built later: reset_record applies both values, and build_model prefers this
    // rate to the expected one.
    reset_sample_rate.store(sample_rate);
    reset_max_buffer_size.store(max_buffer_size_);
    active->model->reset(sample_rate, max_buffer_size_);
    if (StagedSlimModel* p = staged.load()) {
        p->model->reset(sample_rate, max_buffer_size_);
    }
    collect_retired();
}

void SlimmableWavenet::prewarm()
{
    active->model->prewarm();
    // A pending model is warmed as well, or it would start cold when process swaps it in.
    if (StagedSlimModel* p = staged.load()) {
        p->model->prewarm();
    }
}

void SlimmableWavenet::set_prewarm_on_reset(bool prewarm)
{
    // The flag in the base class is what build_model copies into later models; the calls below
    // cover the models that already exist.
    DSP::set_prewarm_on_reset(prewarm);
    active->model->set_prewarm_on_reset(prewarm);
    if (StagedSlimModel* p = staged.load()) {
        p->model->set_prewarm_on_reset(prewarm);
    }
}

std::unique_ptr<DSP> SlimmableWavenet::build_model(const std::vector<int>& channels) const
{
    const std::size_t arrays = layer_array_params.size();
    // Full counts skip the slicing and with it the limits checked below. A model with grouped
    // convolutions, for example, is not refused by those checks at full width, but select_size
    // throws once it asks for fewer channels.
    bool full = channels.size() == arrays;
    for (std::size_t a = 0; full && a < arrays; ++a) {
        full = channels[a] == layer_array_params[a].channels;
    }
    std::vector<LayerArrayParams> params;
    std::vector<float> new_weights;
    if (full) {
        params = layer_array_params;
        new_weights = weights;
    } else {
        if (channels.size() != arrays) {
            throw std::runtime_error("SlimmableWavenet: channel request size must match number of layer arrays");
        }
        // Blocks must be taken in the exact order in which they are stored, since one missed block
        // would shift everything after it. The full-size build in the constructor has already
        // matched the list's length to the model.
        WeightReader cursor(weights);
        for (std::size_t a = 0; a < arrays; ++a) {
            const LayerArrayParams& p = layer_array_params[a];
            if (p.head_kernel_size != 1) {
                throw std::runtime_error("SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head "
                                         "kernel_size > 1 is not implemented)");
            }
            if (p.groups_input != 1) {
                throw std::runtime_error("SlimmableWavenet: groups_input > 1 not supported");
            }
            if (p.groups_input_mixin != 1) {
                throw std::runtime_error("SlimmableWavenet: groups_input_mixin > 1 not supported");
            }
            if (p.layer1x1.active && p.layer1x1.groups != 1) {
                throw std::runtime_error("SlimmableWavenet: layer1x1 groups > 1 not supported");
            }
            if (p.head1x1.active && p.head1x1.groups != 1) {
                throw std::runtime_error("SlimmableWavenet: head1x1 groups > 1 not supported");
            }
            // input_mixin_pre_film and head1x1_post_film are not in this list: their widths stay
            // the same, so they are copied whole and may have groups.
            for (const FiLMParams* f : {&p.conv_pre_film, &p.conv_post_film, &p.input_mixin_post_film,
                                        &p.activation_pre_film, &p.activation_post_film, &p.layer1x1_post_film}) {
                if (f->active && f->groups != 1) {
                    throw std::runtime_error("SlimmableWavenet: FiLM groups > 1 not supported");
                }
            }

            const int ch = p.channels;
            const int b = p.bottleneck;
            const int cond = p.condition_size;
            const int c_new = channels[a];
            // The bottleneck shrinks in proportion, rounded down but at least 1. With 16 channels
            // and a bottleneck of 8, 4 channels give 4 * 8 / 16 = 2, and 1 channel gives 0, raised
            // to 1. Without the 1x1 it equals the channel count.
            const int b_new = p.layer1x1.active ? std::max(1, (c_new * b) / ch) : c_new;
            // The first array reads the unchanged model input; a later one reads the layer outputs
            // of the array before it, so its columns follow that array's new count.
            const int in_new = a == 0 ? p.input_size : channels[a - 1];
            // WaveNet requires an array's channels to equal the head_size of the array before it,
            // so this follows the next array's count. The last array keeps its head_size, which
            // leaves the number of output channels unchanged.
            const int head_new = a + 1 < arrays ? channels[a + 1] : p.head_size;
            const int h = p.head1x1.out_channels;

            SliceBlock(cursor, new_weights, ch, p.input_size, c_new, in_new, 1, false, 0);
            for (std::size_t l = 0; l < p.dilations.size(); ++l) {
                // Any gating mode but none doubles the rows: a bottleneck going from 8 to 2 takes
                // the block from 16 rows to 4.
                const bool doubled = p.gating_modes[l] != GatingMode::none;
                const int w = doubled ? 2 * b : b;
                const int w_new = doubled ? 2 * b_new : b_new;
                SliceBlock(cursor, new_weights, w, ch, w_new, c_new, p.kernel_sizes[l], true, w_new);
                SliceBlock(cursor, new_weights, w, cond, w_new, cond, 1, false, 0);
                if (p.layer1x1.active) {
                    SliceBlock(cursor, new_weights, ch, b, c_new, b_new, 1, true, c_new);
                }
                // The output count h is kept, so only the columns, which read the bottleneck,
                // shrink.
                if (p.head1x1.active) {
                    SliceBlock(cursor, new_weights, h, b, h, b_new, 1, true, h);
                }
                auto film = [&](const FiLMParams& f, int d, int d_new) {
                    if (!f.active) {
                        return;
                    }
                    // With shift there are two rows per channel, and as many bias values: 8
                    // channels need 16 of each.
                    const int k = f.shift ? 2 : 1;
                    SliceBlock(cursor, new_weights, k * d, cond, k * d_new, cond, 1, true, k * d_new);
                };
                auto film_whole = [&](const FiLMParams& f, int d) {
                    if (!f.active) {
                        return;
                    }
                    // Grouping divides the matrix part but not the bias. For d = 4 with shift,
                    // cond = 4 and 2 groups, n is 8 and 8 * 4 / 2 + 8 = 24 values are copied.
                    const std::int64_t n = (f.shift ? 2 : 1) * static_cast<std::int64_t>(d);
                    CopyWhole(cursor, new_weights, n * cond / f.groups + n);
                };
                film(p.conv_pre_film, ch, c_new);
                film(p.conv_post_film, w, w_new);
                film_whole(p.input_mixin_pre_film, cond);
                film(p.input_mixin_post_film, w, w_new);
                film(p.activation_pre_film, w, w_new);
                film(p.activation_post_film, b, b_new);
                if (p.layer1x1.active) {
                    film(p.layer1x1_post_film, ch, c_new);
                }
                if (p.head1x1.active) {
                    film_whole(p.head1x1_post_film, h);
                }
            }
            // The head rechannel reads the output of head1x1 where that is active, and the
            // bottleneck otherwise.
            const int j = p.head1x1.active ? h : b;
            const int j_new = p.head1x1.active ? h : b_new;
            SliceBlock(cursor, new_weights, p.head_size, j, head_new, j_new, 1, p.head_bias, head_new);

            params.emplace_back(in_new, cond, head_new, p.head_dilation, p.head_kernel_size, c_new, b_new,
                                p.kernel_sizes, p.dilations, p.activation_configs, p.gating_modes, p.head_bias,
                                p.groups_input, p.groups_input_mixin, p.layer1x1, p.head1x1,
                                p.secondary_activation_configs, p.conv_pre_film, p.conv_post_film,
                                p.input_mixin_pre_film, p.input_mixin_post_film, p.activation_pre_film,
                                p.activation_post_film, p.layer1x1_post_film, p.head1x1_post_film);
        }
        // WaveNet takes its head scale from the end of the weight list, so the value has to follow
        // the last array here too.
        new_weights.push_back(cursor.next()); // head_scale
    }
    std::unique_ptr<DSP> condition;
    // Each model gets a condition DSP of its own, so the running model and a pending one share no
    // processing state.
    if (!condition_dsp_config.is_null()) {
        condition = get_dsp(condition_dsp_config);
    }
    // The rate of the last reset wins; before any reset the stored rate is 0 and the expected rate
    // is used.
    const double stored_rate = reset_sample_rate.load();
    const double rate = stored_rate > 0.0 ? stored_rate : expected_sample_rate;
    auto model = std::make_unique<wavenet::WaveNet>(in_channels_full, params, with_head, std::nullopt,
                                                    std::move(new_weights), std::move(condition), head_scale, rate);
    model->set_prewarm_on_reset(get_prewarm_on_reset());
    return model;
}

// ---- configuration ----

std::unique_ptr<DSP> SlimmableWavenetConfig::create(std::vector<float> weights, double expected_sample_rate)
{
    // The settings may sit under a "model" key or be the configuration itself.
    const json& model_config = config.is_object() && config.contains("model") ? config["model"] : config;
    wavenet::WaveNetConfig wc = wavenet::WaveNetConfig::from_json(json(model_config), expected_sample_rate);

    std::vector<std::vector<int>> lists;
    const json& layers = model_config["layers"];
    for (const json& element : layers) {
        std::vector<int> list;
        if (element.is_object() && element.contains("slimmable") && element["slimmable"].is_object()) {
            const json& s = element["slimmable"];
            const std::string method = s.contains("method") ? s["method"].get<std::string>() : std::string();
            if (method != wavenet::kSlimmingMethod) {
                throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + method + "'");
            }
            if (s.contains("kwargs") && s["kwargs"].is_object() && s["kwargs"].contains("allowed_channels")) {
                for (const json& v : s["kwargs"]["allowed_channels"]) {
                    list.push_back(v.get<int>());
                }
            } else {
                // Without explicit counts, each width from 1 to the full count is allowed, which
                // meets the constructor's order and last-entry rules. If "channels" is missing the
                // list stays empty, and the array counts as not slimmable.
                const int full = element.value("channels", 0);
                for (int c = 1; c <= full; ++c) {
                    list.push_back(c);
                }
            }
        }
        lists.push_back(std::move(list));
    }
    // Stays null when the key is absent or null, which build_model takes as having no condition
    // DSP.
    json condition = nullptr;
    if (model_config.is_object() && model_config.contains("condition_dsp") &&
        !model_config["condition_dsp"].is_null()) {
        condition = model_config["condition_dsp"];
    }
    return std::make_unique<SlimmableWavenet>(std::move(wc.layer_array_params), std::move(lists), wc.in_channels,
                                              wc.with_head, std::move(condition), std::move(weights), wc.head_scale,
                                              expected_sample_rate);
}

std::unique_ptr<ModelConfig> make_config(const json& config, double /*expected_sample_rate*/)
{
    // The rate is not needed yet, because create receives it again together with the weights.
    return std::make_unique<SlimmableWavenetConfig>(config);
}

} // namespace nam::slimmable_wavenet
