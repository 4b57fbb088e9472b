// The LCD driver against the board's panels, virtual time: bring-up as the
// panel log shows it, area writes in chunks, the DMA path's completion,
// time-out and error count, panels off.
#include "panelfw/Core/lcd.h"

#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/spi.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/lvgl/host/lv_host.h"
#include "platform/panel_board/board_lcd.h"
#include "support/panel/panels_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tests run the LCD driver inside a simulated task and then read the board's log files, where
// each entry has a time in microseconds and a text. InTask runs the driver calls and moves virtual
// time until they end; Log parses a file, and Bytes, TimeOf and Count turn its lines into a
// command sequence, a time or a number of occurrences. To look at one step alone, a test notes the
// log's length before it and reads from there. The picture itself is checked by saving it as PNG
// and comparing pixels.
struct Line {
    uint64_t us;
    std::string text;
};

class LcdTest : public PanelsTest {
protected:
    // Runs fn in a task of Main's priority and lets time pass until it ends.
    void InTask(std::function<void()> fn, uint32_t maxMs = 5000)
    {
        // The task entry is a lambda without captures and gets no parameter, so the work and the
        // end mark are static. Only one InTask can run at a time.
        static std::function<void()> s_Fn;
        static bool s_Done;
        s_Fn = std::move(fn);
        s_Done = false;
        xTaskCreate(
            [](void*) {
                s_Fn();
                s_Done = true;
                // A FreeRTOS task function must not return, so the finished task parks itself
                // here.
                vTaskSuspend(nullptr);
            },
            "Work", 4096, nullptr, 13, nullptr);
        // Time moves 1 ms a step and stops once the work is done, so little extra time reaches the
        // caller. A failed ASSERT leaves only InTask; the test itself goes on.
        for (uint32_t i = 0; i < maxMs && !s_Done; i++)
            ASSERT_EQ(SimKernel_Advance(1), 0);
        ASSERT_TRUE(s_Done);
    }

    std::vector<Line> Log(const char* name, size_t from = 0) const
    {
        std::ifstream f(board_->path(std::string("/var/log/") + name + ".log"));
        std::vector<Line> v;
        for (std::string l; std::getline(f, l);) {
            // A line is the time, one space and the text; the text may hold more spaces, so only
            // the first one splits.
            const size_t sp = l.find(' ');
            v.push_back(Line{std::stoull(l.substr(0, sp)), l.substr(sp + 1)});
        }
        // A start beyond the end is cut to the size and gives an empty list.
        return std::vector<Line>(v.begin() + static_cast<long>(std::min(from, v.size())), v.end());
    }

    // The panel's command and data bytes as "C11 D06 ..." (pixels left out).
    static std::string Bytes(const std::vector<Line>& log, int panel)
    {
        const std::string pre = "lcd" + std::to_string(panel) + " ";
        std::string out;
        for (const Line& l : log) {
            if (l.text.compare(0, pre.size(), pre) != 0)
                continue;
            const std::string rest = l.text.substr(pre.size());
            // Six characters, "cmd 0x", are dropped here and seven, "data 0x", below: "cmd 0x11"
            // becomes "C11".
            if (rest.compare(0, 4, "cmd ") == 0)
                out += "C" + rest.substr(6) + " ";
            else if (rest.compare(0, 5, "data ") == 0)
                out += "D" + rest.substr(7) + " ";
        }
        return out;
    }
    static uint64_t TimeOf(const std::vector<Line>& log, const std::string& text, size_t nth = 0)
    {
        for (const Line& l : log) {
            // nth goes down only on a matching line, so 0 means the first match and 1 the second.
            if (l.text == text && nth-- == 0)
                return l.us;
        }
        ADD_FAILURE() << "no " << text;
        return 0;
    }
    static int Count(const std::vector<Line>& log, const std::string& text)
    {
        int n = 0;
        for (const Line& l : log)
            n += l.text == text;
        return n;
    }
};

// Written in the form Bytes returns, where each item is followed by a space; the space at the end
// of the string is part of the match.
const char kListA[] =
    "C11 CFD D06 D08 C61 D07 D07 C73 D70 C73 D00 C62 D00 D44 D40 C65 D08 D10 D21 C66 D08 D10 D21 C67 D21 D40 "
    "C68 D9F D30 D2A D21 CB1 D0F D02 D01 CB4 D01 CB5 D02 D02 D0A D14 CB6 D44 D01 D9F D00 D02 CF6 D09 D30 D00 D00 "
    "CE6 D00 DFF CE7 D01 D04 D03 D03 D00 D12 CE8 D00 D70 D00 CEC D52 CDF D11 CE0 D05 D05 D0D D11 D11 D10 D14 D19 "
    "CE3 D18 D15 D10 D0E D10 D0E D05 D06 CE1 D27 D6F CE4 D6F D26 CE2 D22 D20 D1F D2F D32 D3F CE5 D3F D30 D2F D1E "
    "D1F D22 CF1 D01 D01 D02 CFD DFA DFC C3A D55 C35 D00 C36 D68 C20 C2A D00 D00 D01 D3F C2B D00 D00 D00 DEF C2C C29 ";
const char kListB[] =
    "C11 CB2 D0C D0C D00 D33 D33 C35 D00 C44 D00 D00 C36 D60 C3A D05 CB7 D06 CBB D1E CC0 D2C CC2 D01 CC3 D0F "
    "CC6 D0F CD0 DA7 CD0 DA4 DA1 CD6 DA1 CE0 DF0 D05 D0D D08 D09 D16 D36 D44 D4C D38 D14 D12 D2C D32 CE1 DF0 D0E "
    "D13 D0D D0B D08 D35 D44 D4C D36 D12 D14 D2E D34 C2C C21 C2A D00 D00 D01 D3F C2B D00 D00 D00 DEF C2C C29 ";

}  // namespace

TEST_F(LcdTest, BringUpByIdListsAndTimings)
{
    InTask([] { Lcd_InitIfChanged(0, 2); });
    const std::vector<Line> lcd = Log("panel_lcd");
    EXPECT_EQ(Bytes(lcd, 0), kListA);
    EXPECT_EQ(Bytes(lcd, 1), kListB);
    for (const Line& l : lcd)
        EXPECT_EQ(l.text.find("in one transfer"), std::string::npos) << l.text;  // a byte a transfer
    // Reset low 250 ms, high 250 ms, sleep-out, 120 ms, the list.
    const std::vector<Line> gpio = Log("panel_gpio");
    // The 1 passes over the first "PF8 1" in the log and takes the second, the one that ends the
    // reset.
    const uint64_t low = TimeOf(gpio, "PF8 0"), high = TimeOf(gpio, "PF8 1", 1);
    EXPECT_EQ(high - low, 250000u);
    const uint64_t sleepOut = TimeOf(lcd, "lcd0 cmd 0x11");
    // The difference is taken unsigned before the cast, so events in the wrong order give a huge
    // number and fail too. The margin is 100 microseconds.
    EXPECT_NEAR(static_cast<double>(sleepOut - high), 250000, 100);
    EXPECT_NEAR(static_cast<double>(TimeOf(lcd, "lcd0 cmd 0xFD") - sleepOut), 120000, 100);
    // 10 ms between the list and the inversion command.
    EXPECT_NEAR(static_cast<double>(TimeOf(lcd, "lcd0 cmd 0x20") - TimeOf(lcd, "lcd0 data 0x68")), 10000, 100);
    EXPECT_NEAR(static_cast<double>(TimeOf(lcd, "lcd1 cmd 0x21") - TimeOf(lcd, "lcd1 data 0x34")), 10000, 100);
    // The clear: three chunks of 51,200 black bytes, then display on.
    EXPECT_EQ(Count(lcd, "lcd0 pixel bytes 51200"), 3);
    EXPECT_EQ(Count(lcd, "lcd1 pixel bytes 51200"), 3);
    EXPECT_TRUE(BoardLcd_DisplayOn(0));
    EXPECT_TRUE(BoardLcd_DisplayOn(1));

    // The same ids: nothing; panel 1's id changed: only panel 1 again.
    const size_t mark = lcd.size();
    InTask([] { Lcd_InitIfChanged(0, 2); });
    EXPECT_TRUE(Log("panel_lcd", mark).empty());
    // Panel 1 gets the same list for id 1 as for id 2, yet the changed id alone makes it run
    // again.
    InTask([] { Lcd_InitIfChanged(0, 1); });
    const std::vector<Line> again = Log("panel_lcd", mark);
    EXPECT_EQ(Bytes(again, 0), "");
    EXPECT_EQ(Bytes(again, 1), kListB);
}

TEST_F(LcdTest, AreaWritesChunksWindowAndPicture)
{
    InTask([] { Lcd_InitIfChanged(0, 0); });
    static std::vector<uint8_t> pixels(320 * 240 * 2);
    for (size_t i = 0; i < pixels.size() / 2; i++) {
        // Scatters the colours so that neighbouring pixels differ; a shifted or swapped picture
        // would then show up as wrong pixels.
        const uint16_t c = static_cast<uint16_t>((i * 2654435761u) >> 7);
        // The high byte goes first, as the comparison below puts them together again.
        pixels[2 * i] = static_cast<uint8_t>(c >> 8);
        pixels[2 * i + 1] = static_cast<uint8_t>(c);
    }
    size_t mark = Log("panel_lcd").size();
    InTask([] { Lcd_DrawArea0(0, 319, 0, 239, pixels.data()); });
    std::vector<Line> lcd = Log("panel_lcd", mark);
    EXPECT_EQ(Count(lcd, "lcd0 pixel bytes 51200"), 3);
    EXPECT_EQ(Count(lcd, "lcd0 columns 0..319"), 1);
    EXPECT_EQ(Count(lcd, "lcd0 rows 0..239"), 1);
    // The picture is what was written, also as PNG.
    const std::string png = board_->path("/tmp/left.png");
    ASSERT_EQ(BoardLcd_SavePng(0, png.c_str()), 0);
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(LvHost_ReadPng(png.c_str(), &rgba, &w, &h));
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    int wrong = 0;
    for (uint32_t i = 0; i < w * h; i++) {
        const uint16_t c = static_cast<uint16_t>(pixels[2 * i] << 8 | pixels[2 * i + 1]);
        // The colour has 5, 6 and 5 bits while the PNG has 8 a channel, so only the top bits are
        // compared: red 31 matches any PNG value from 248 to 255.
        wrong += (rgba[4 * i] >> 3) != (c >> 11) || (rgba[4 * i + 1] >> 2) != ((c >> 5) & 0x3F) ||
                 (rgba[4 * i + 2] >> 3) != (c & 0x1F);
    }
    EXPECT_EQ(wrong, 0);

    mark = Log("panel_lcd").size();
    // Both ends of a range are included: 5..14 and 10..19 are 10 by 10 pixels, 200 bytes.
    InTask([] { Lcd_DrawArea0(5, 14, 10, 19, pixels.data()); });
    lcd = Log("panel_lcd", mark);
    EXPECT_EQ(Count(lcd, "lcd0 pixel bytes 200"), 1);
    EXPECT_EQ(Count(lcd, "lcd0 rows 10..19"), 1);
    mark = Log("panel_lcd").size();
    // Column 400 is cut to 319, leaving 20 columns by 2 rows at 2 bytes, which is 80.
    InTask([] { Lcd_DrawArea0(300, 400, 200, 201, pixels.data()); });
    lcd = Log("panel_lcd", mark);
    EXPECT_EQ(Count(lcd, "lcd0 columns 300..319"), 1);
    EXPECT_EQ(Count(lcd, "lcd0 pixel bytes 80"), 1);
}

namespace {
// Completions counted for each panel. The s_Done inside InTask is a separate static of that
// function.
int s_Done[2];
void Done(uint32_t panel)
{
    s_Done[panel]++;
}
}  // namespace

TEST_F(LcdTest, AsyncWritesTimeOutAndErrors)
{
    InTask([] { Lcd_InitIfChanged(0, 0); });
    static std::vector<uint8_t> pixels(320 * 240 * 2, 0x5A);
    s_Done[0] = s_Done[1] = 0;
    static int32_t started, during;
    size_t mark = Log("panel_lcd").size();
    InTask([] {
        started = Lcd_DrawAreaAsync0(0, 319, 0, 239, pixels.data(), Done);
        const uint8_t b = 0;
        // Called while the transfer just started is still running: the write is refused with 2 and
        // does not wait its turn.
        during = Lcd_SpiWrite(0, &b, 1);
    });
    EXPECT_EQ(started, 0);
    EXPECT_EQ(during, 2);  // the panel is busy with the transfer
    // The task has already ended, so the completion arrives while only time moves on.
    ASSERT_EQ(SimKernel_Advance(50), 0);
    EXPECT_EQ(s_Done[0], 1);
    EXPECT_EQ(Count(Log("panel_lcd", mark), "lcd0 pixel bytes 51200"), 3);
    // Missing pixels or an empty area: 1, and done never runs.
    InTask([] {
        started = Lcd_DrawAreaAsync0(0, 319, 0, 239, nullptr, Done);
        // during is reused for the result of the empty area, whose last column 5 lies before its
        // first, 10.
        during = Lcd_DrawAreaAsync0(10, 5, 0, 1, pixels.data(), Done);
    });
    EXPECT_EQ(started, 1);
    EXPECT_EQ(during, 1);
    ASSERT_EQ(SimKernel_Advance(10), 0);
    // Still 1 from the first transfer: neither refused call ran Done.
    EXPECT_EQ(s_Done[0], 1);

    // The DMA completion withheld: 3 after 100 ms.
    BoardLcd_WithholdDma(0, true);
    static uint64_t took;
    InTask([] {
        const uint64_t t = SimKernel_NowUs();
        started = Lcd_SpiWrite(0, pixels.data(), 1000);
        took = SimKernel_NowUs() - t;
    });
    EXPECT_EQ(started, 3);
    // Measured inside the task in virtual time, so the 1 ms margin does not depend on how fast the
    // host is.
    EXPECT_NEAR(static_cast<double>(took), 100000, 1000);
    BoardLcd_WithholdDma(0, false);
    // An overrun at the end of a transfer: counted, the write reports it.
    BoardLcd_InjectOverrun(0);
    InTask([] { started = Lcd_SpiWrite(0, pixels.data(), 1000); });
    EXPECT_EQ(started, 1);
    // The count is 1 although a write timed out before, so the time-out was not counted as an
    // error.
    EXPECT_EQ(Lcd_ErrorCount(0), 1u);
    EXPECT_NE(Lcd_LastError(0) & SPI_FLAG_OVR, 0u);
    // The overrun hits one transfer only; the next write succeeds and the count stays.
    InTask([] { started = Lcd_SpiWrite(0, pixels.data(), 1000); });
    EXPECT_EQ(started, 0);
    EXPECT_EQ(Lcd_ErrorCount(0), 1u);
}

TEST_F(LcdTest, PanelsOffInOrder)
{
    InTask([] { Lcd_InitIfChanged(0, 0); });
    // Both touch reset lines are raised first, so that pulling them low is a real change.
    Port_WriteLine(kLineTouch0Reset, 1);
    Port_WriteLine(kLineTouch1Reset, 1);
    const size_t mark = Log("panel_lcd").size();
    const size_t gmark = Log("panel_gpio").size();
    InTask([] { Lcd_PanelsOff(); });
    const std::vector<Line> lcd = Log("panel_lcd", mark);
    const std::vector<Line> gpio = Log("panel_gpio", gmark);
    // Exactly four commands and no pixels: both panels get 0x28, then 20 ms later both get 0x10.
    ASSERT_EQ(lcd.size(), 4u);
    EXPECT_EQ(lcd[0].text, "lcd0 cmd 0x28");
    EXPECT_EQ(lcd[1].text, "lcd1 cmd 0x28");
    EXPECT_EQ(lcd[2].text, "lcd0 cmd 0x10");
    EXPECT_EQ(lcd[3].text, "lcd1 cmd 0x10");
    EXPECT_NEAR(static_cast<double>(lcd[2].us - lcd[1].us), 20000, 100);
    const uint64_t touchReset = TimeOf(gpio, "PH4 0");
    // Equal times are allowed, since virtual time need not move between the line change and the
    // first command.
    EXPECT_LE(touchReset, lcd[0].us);
    EXPECT_LE(TimeOf(gpio, "PC10 0"), lcd[0].us);
    // PF8 and PC9 go low only 120 ms after the last command to panel 1.
    EXPECT_NEAR(static_cast<double>(TimeOf(gpio, "PF8 0") - lcd[3].us), 120000, 100);
    EXPECT_NEAR(static_cast<double>(TimeOf(gpio, "PC9 0") - lcd[3].us), 120000, 100);
    EXPECT_FALSE(BoardLcd_DisplayOn(0));
}
