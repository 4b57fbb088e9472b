// Flushing: the invalidated region goes out once, in buffer-sized areas, each
// handed over only after the previous one was reported written by another thread.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "support/lvgl/lv_rig.h"

using namespace lvtest;

namespace {
// Stands in for transfer hardware: Flush queues a buffer and returns, and Worker later reports it
// written from its own thread. The mutex guards the queue, stop and the recorded vectors; the two
// counters are atomic because they are touched outside it.
struct Dma {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<lv_display_t*, const uint8_t*>> jobs;
    bool stop = false;
    std::atomic<int> in_flight{0};
    std::atomic<int> overlaps{0};
    std::vector<lv_area_t> areas;
    std::vector<bool> last;
    std::vector<std::pair<uint8_t, uint8_t>> first_pixel;
} g_dma;

void Flush(lv_display_t* d, const lv_area_t* area, uint8_t* px)
{
    // A 1 already there means that the previous buffer has not been reported written yet.
    if (g_dma.in_flight.exchange(1))
        g_dma.overlaps++;
    std::lock_guard<std::mutex> l(g_dma.m);
    g_dma.areas.push_back(*area);
    g_dma.last.push_back(lv_display_flush_is_last(d));
    g_dma.jobs.push_back({d, px});
    g_dma.cv.notify_one();
}

void Worker()
{
    std::unique_lock<std::mutex> l(g_dma.m);
    for (;;) {
        // The predicate covers a notification sent before the wait began as well as spurious
        // wake-ups.
        g_dma.cv.wait(l, [] { return g_dma.stop || !g_dma.jobs.empty(); });
        // An empty queue here means stop was set, so jobs still queued are finished before the
        // thread ends.
        if (g_dma.jobs.empty())
            return;
        auto job = g_dma.jobs.front();
        g_dma.jobs.pop_front();
        // Read before the buffer is reported ready, as LVGL may draw into it again after that.
        g_dma.first_pixel.push_back({job.second[0], job.second[1]});
        l.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        // Cleared before the report: the other way round, the next Flush could see the old mark
        // and count a false overlap.
        g_dma.in_flight = 0;
        lv_display_flush_ready(job.first);
        l.lock();
    }
}

using Flushing = Rig;
}  // namespace

TEST_F(Flushing, InvalidatedRegionGoesOutOnceInBufferSizedAreas)
{
    // 40 rows of 320 two-byte pixels per buffer, so 240 rows take six areas.
    std::vector<uint8_t> b1(320 * 40 * 2), b2(320 * 40 * 2);
    lv_display_set_buffers(disp, b1.data(), b2.data(), static_cast<uint32_t>(b1.size()), LV_DISPLAY_RENDER_MODE_PARTIAL);
    lv_display_set_flush_cb(disp, Flush);
    // In RGB565 this is red 2, green 13, blue 10, which packs to 0x11AA.
    lv_obj_set_style_bg_color(lv_screen_active(), lv_color_hex(0x123456), 0);
    lv_obj_set_style_bg_opa(lv_screen_active(), LV_OPA_COVER, 0);
    std::thread worker(Worker);
    lv_obj_invalidate(lv_screen_active());
    // The second call must not add a second pass: six areas are expected, not twelve.
    lv_obj_invalidate(lv_screen_active());
    Advance(100);
    {
        std::lock_guard<std::mutex> l(g_dma.m);
        g_dma.stop = true;
        g_dma.cv.notify_one();
    }
    // Joined before the checks, so the vectors can be read without the lock and a failing ASSERT
    // does not leave a running thread behind.
    worker.join();
    ASSERT_EQ(g_dma.areas.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(g_dma.areas[i].x1, 0);
        EXPECT_EQ(g_dma.areas[i].x2, 319);
        EXPECT_EQ(g_dma.areas[i].y1, int32_t(i * 40));
        EXPECT_EQ(g_dma.areas[i].y2, int32_t(i * 40 + 39));
        EXPECT_EQ(g_dma.last[i], i == 5);
        // RGB565 0x11AA, high byte first.
        EXPECT_EQ(g_dma.first_pixel[i].first, 0x11);
        EXPECT_EQ(g_dma.first_pixel[i].second, 0xAA);
    }
    EXPECT_EQ(g_dma.overlaps.load(), 0);
}
