// The board's models through HAL calls, in virtual time: an LCD picture sent
// by SPI DMA comes back as the same PNG, LED frames are decoded (and a bad
// one flagged), the mailbox's stop request ends the firmware only when
// armed, and the control commands act on the inputs.
#include "platform/freertos/cmsis.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/platform_halt.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/openamp/openamp.h"
#include "platform/panel_board/board_led.h"
#include "platform/panel_board/panel_sim.h"
#include "platform/stm32hal/stm32hal.h"
#include "support/panel_sim_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <png.h>
#include <string>
#include <vector>

namespace {

using PanelBoardTest = PanelSimTest;

// Given by the SPI completion callback and taken by Send, which is how a test learns that a
// transfer has ended.
SemaphoreHandle_t g_Done;

void SpiIrq(void);
SPI_HandleTypeDef g_Spi = {SPI1, {}, nullptr, HAL_SPI_STATE_RESET, 0};

void SpiIrq(void)
{
    HAL_SPI_IRQHandler(&g_Spi);
}

}  // namespace

// The HAL calls this by name, so it has to stand outside the unnamed namespace, as do the other
// HAL callbacks below.
void HAL_SPI_TxCpltCallback(SPI_HandleTypeDef*)
{
    // If giving the semaphore wakes a task of higher priority, the switch happens on leaving the
    // interrupt.
    BaseType_t woken = pdFALSE;
    xSemaphoreGiveFromISR(g_Done, &woken);
    portYIELD_FROM_ISR(woken);
}

namespace {

void OutputPin(GPIO_TypeDef* port, uint16_t pin, GPIO_PinState level)
{
    // The level is set before the pin becomes an output, so the line does not start out at the
    // wrong level.
    HAL_GPIO_WritePin(port, pin, level);
    GPIO_InitTypeDef init = {pin, GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_HIGH, 0};
    HAL_GPIO_Init(port, &init);
}

// Starts the DMA and lets virtual time run until it must have finished.
void Send(const uint8_t* data, uint16_t n)
{
    // The buffer has to start on a 32-byte line, or the cache clean refuses it. The clean comes
    // first so that the DMA reads what the CPU wrote.
    ASSERT_EQ(HAL_DCACHE_CleanByAddr(data, n), HAL_OK);
    ASSERT_EQ(HAL_SPI_Transmit_DMA(&g_Spi, data, n), HAL_OK);
    // No virtual time has passed yet, so a completion at this point would mean the model ignores
    // the wire time.
    EXPECT_EQ(xSemaphoreTake(g_Done, 0), pdFAIL);
    // Bits divided by 40 Mbit/s give microseconds, then whole milliseconds plus one for the
    // rounding. For 51200 bytes: 409600 bits, 10240 µs, 10 + 1 = 11 ms. A single byte comes to 0 +
    // 1 = 1 ms.
    ASSERT_EQ(SimKernel_Advance(n * 8 / 40 / 1000 + 1), 0);
    ASSERT_EQ(xSemaphoreTake(g_Done, 0), pdPASS);
}

// Returns the picture as rows of RGB bytes and sets the width and height. The result is empty when
// the file can't be opened or libpng reports an error.
std::vector<uint8_t> ReadPng(const std::string& path, int* w, int* h)
{
    std::vector<uint8_t> rgb;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return rgb;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so the reader and the file are released
    // here before giving up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return {};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    *w = static_cast<int>(png_get_image_width(png, info));
    *h = static_cast<int>(png_get_image_height(png, info));
    // Three bytes a pixel: no conversion is asked of libpng, so the file has to be 8-bit RGB
    // already.
    rgb.resize(static_cast<size_t>(*w) * *h * 3);
    for (int y = 0; y < *h; y++)
        png_read_row(png, &rgb[static_cast<size_t>(y) * *w * 3], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return rgb;
}

}  // namespace

TEST_F(PanelBoardTest, SpiDmaPictureComesBackAsTheSamePng)
{
    g_Done = xSemaphoreCreateBinary();
    // The handler must be in place and enabled before the first transfer, or its completion would
    // never reach g_Done.
    SimKernel_SetIrqHandler(112, SpiIrq);
    NVIC_SetPriority(112, 5);
    NVIC_EnableIRQ(112);
    ASSERT_EQ(HAL_SPI_Init(&g_Spi), HAL_OK);
    // Panel 0: reset PF8 high, chip select PH12 low, data/command PF11.
    OutputPin(GPIOF, GPIO_PIN_8, GPIO_PIN_SET);
    OutputPin(GPIOH, GPIO_PIN_12, GPIO_PIN_RESET);
    OutputPin(GPIOF, GPIO_PIN_11, GPIO_PIN_RESET);
    // Aligned for the cache clean in Send, and large enough for the longest parameter list used
    // here, four bytes.
    alignas(32) static uint8_t cmd[8];
    // Sends the command byte with PF11 low, then its parameters, if there are some, with PF11
    // high. Both go through the same buffer, which works because Send comes back after the DMA has
    // finished with it.
    auto command = [&](uint8_t c, std::vector<uint8_t> params) {
        HAL_GPIO_WritePin(GPIOF, GPIO_PIN_11, GPIO_PIN_RESET);
        cmd[0] = c;
        Send(cmd, 1);
        if (!params.empty()) {
            HAL_GPIO_WritePin(GPIOF, GPIO_PIN_11, GPIO_PIN_SET);
            std::memcpy(cmd, params.data(), params.size());
            Send(cmd, static_cast<uint16_t>(params.size()));
        }
    };
    command(0x11, {});
    // The two ranges are high byte first: 0 to 0x013F (319) for the columns and 0 to 0x00EF (239)
    // for the rows, so the window is the whole panel.
    command(0x2A, {0, 0, 0x01, 0x3F});
    command(0x2B, {0, 0, 0, 0xEF});
    command(0x2C, {});
    // 153,600 bytes in three chunks: a gradient, high byte first.
    alignas(32) static uint8_t pixels[320 * 240 * 2];
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 320; x++) {
            // Five bits of red from x, six of green from y, five of blue from both, so swapped
            // axes, shifted rows or exchanged bytes show up. At x = 100, y = 40: 10 << 11 | 10 <<
            // 5 | 12 = 0x514C, stored as 0x51, 0x4C.
            const uint16_t c = static_cast<uint16_t>((x / 10) << 11 | (y / 4) << 5 | ((x + y) & 0x1F));
            pixels[(y * 320 + x) * 2] = static_cast<uint8_t>(c >> 8);
            pixels[(y * 320 + x) * 2 + 1] = static_cast<uint8_t>(c);
        }
    }
    // The line stays high over all three chunks, so they continue one picture.
    HAL_GPIO_WritePin(GPIOF, GPIO_PIN_11, GPIO_PIN_SET);
    const uint64_t before = SimKernel_NowUs();
    // The transfer length is 16 bits wide, so 153,600 bytes can't go at once. Each chunk of 51200
    // is 80 rows.
    for (int i = 0; i < 3; i++)
        Send(pixels + i * 51200, 51200);
    // 40 Mbit/s: 10.24 ms a chunk.
    EXPECT_GE(SimKernel_NowUs() - before, 30720u);
    EXPECT_EQ(HAL_SPI_GetState(&g_Spi), HAL_SPI_STATE_READY);
    const std::string png = board_->root() + "/left.png";
    ASSERT_EQ(Cmd("png 0 " + png), "ok " + png);
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = ReadPng(png, &w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    int wrong = 0;
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 320; x++) {
            const uint16_t c = static_cast<uint16_t>(pixels[(y * 320 + x) * 2] << 8 | pixels[(y * 320 + x) * 2 + 1]);
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * 320 + x) * 3];
            // The picture went out with 5, 6 and 5 bits a colour, so the comparison uses just the
            // top bits of each PNG byte. How the low bits were filled does not matter.
            if ((p[0] >> 3) != (c >> 11) || (p[1] >> 2) != ((c >> 5) & 0x3F) || (p[2] >> 3) != (c & 0x1F))
                wrong++;
        }
    }
    // Wrong pixels are counted and checked once, so a broken picture gives one failure instead of
    // thousands.
    EXPECT_EQ(wrong, 0);
}

TEST_F(PanelBoardTest, LedFramesAreDecodedAndABadValueFlagged)
{
    TIM_HandleTypeDef tim = {TIM4, {}, nullptr, 0};
    // Four LEDs of 24 bits, one byte a bit, and a closing zero: 4 * 24 + 1 = 97.
    alignas(32) static uint8_t frame[97];
    // Reorders the colour to green, red, blue and writes it highest bit first, 30 for a one and 15
    // for a zero. 0xFF0000 becomes 0x00FF00: eight times 15, eight times 30, eight times 15.
    auto encode = [](uint8_t* at, uint32_t rgb) {
        const uint32_t grb = ((rgb >> 8) & 0xFF) << 16 | ((rgb >> 16) & 0xFF) << 8 | (rgb & 0xFF);
        for (int k = 0; k < 24; k++)
            at[k] = (grb >> (23 - k)) & 1 ? 30 : 15;
    };
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456};
    for (int i = 0; i < 4; i++)
        encode(frame + 24 * i, colours[i]);
    frame[96] = 0;
    ASSERT_EQ(HAL_DCACHE_CleanByAddr(frame, sizeof frame), HAL_OK);
    ASSERT_EQ(HAL_TIM_PWM_Start_DMA(&tim, TIM_CHANNEL_2, frame, sizeof frame), HAL_OK);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(BoardLed_Colour(0, i), colours[i]);
    // The first 25 characters cover the "ok" and the first two LEDs.
    EXPECT_EQ(Cmd("leds").substr(0, 25), "ok A0=#FF0000 A1=#00FF00 ");
    // Entry 30 lies in the second LED (24 to 47), and 20 is neither of the two bit values.
    frame[30] = 20;
    ASSERT_EQ(HAL_TIM_PWM_Start_DMA(&tim, TIM_CHANNEL_2, frame, sizeof frame), HAL_OK);
    // One bad value counts as one error for the frame.
    EXPECT_EQ(BoardLed_Errors(), 1u);
    EXPECT_EQ(BoardLed_Colour(0, 1), 0x00FF00u);  // a bad frame changes nothing
    EXPECT_NE(board_->read("/var/log/panel_led.log").find("chain A frame error (bit)"), std::string::npos);
    // A DMA source off a 32-byte line is refused by the cache clean.
    EXPECT_EQ(HAL_DCACHE_CleanByAddr(frame + 1, 8), HAL_ERROR);
}

namespace {

void StopRequest(IPCC_HandleTypeDef* h, uint32_t ch, IPCC_CHANNELDirTypeDef dir)
{
    HAL_IPCC_NotifyCPU(h, ch, dir);  // the acknowledgement
}

void IpccIrq(void)
{
    HAL_IPCC_RX_IRQHandler(&hipcc);
}

}  // namespace

TEST_F(PanelBoardTest, StopRequestEndsTheFirmwareOnlyWhenArmed)
{
    hipcc.Instance = IPCC1;
    ASSERT_EQ(HAL_IPCC_Init(&hipcc), HAL_OK);
    SimKernel_SetIrqHandler(kIpccRxLine, IpccIrq);
    NVIC_SetPriority(kIpccRxLine, 5);
    NVIC_EnableIRQ(kIpccRxLine);
    // Written to the board's file the way a stop is asked for from the Linux side. The text stays
    // as it is until the firmware takes the request.
    board_->write("/sys/class/remoteproc/remoteproc0/state", "stop\n");
    // Unarmed: the request waits, the firmware stays.
    for (int i = 0; i < 10; i++) {
        // Virtual and real time both pass, about 100 ms of each over the loop, so the request has
        // every chance to be seen and must still be left alone.
        SimKernel_Advance(10);
        vTaskDelay(0);
        usleep(10000);
    }
    EXPECT_EQ(Cmd("state"), "ok running");
    EXPECT_EQ(board_->read("/sys/class/remoteproc/remoteproc0/state"), "stop\n");
    // Armed: the pending request is taken and acknowledged.
    ASSERT_EQ(HAL_IPCC_ActivateNotification(&hipcc, 2, IPCC_CHANNEL_DIR_RX, StopRequest), HAL_OK);
    // One switch point is enough to deliver the waiting request, and nothing has to be written
    // again.
    SimKernel_Point();
    EXPECT_EQ(Cmd("state"), "ok offline");
    EXPECT_EQ(board_->read("/sys/class/remoteproc/remoteproc0/state"), "offline\n");
}

TEST_F(PanelBoardTest, ControlCommandsDriveTheInputs)
{
    // With the pull-up, the footswitch input rests high and reads low while pressed.
    GPIO_InitTypeDef init = {GPIO_PIN_7, GPIO_MODE_INPUT, GPIO_PULLUP, 0, 0};
    HAL_GPIO_Init(GPIOA, &init);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOA, GPIO_PIN_7), GPIO_PIN_SET);
    EXPECT_EQ(Cmd("press fsw1"), "ok fsw1");
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOA, GPIO_PIN_7), GPIO_PIN_RESET);
    EXPECT_EQ(Cmd("gpio PA7"), "ok PA7 0");
    EXPECT_EQ(Cmd("release fsw1"), "ok fsw1");
    EXPECT_EQ(Cmd("gpio PA7"), "ok PA7 1");
    EXPECT_EQ(Cmd("gpio PC6"), "ok PC6 0");  // the power switch rests low
    EXPECT_EQ(Cmd("press nothing"), "err usage: press|release power|button|fsw1..fsw4|usb|pwrstat");
    EXPECT_EQ(Cmd("frobnicate"), "err unknown command frobnicate");
    // The encoder: a detent is two counts, 4 ms apart.
    TIM_HandleTypeDef enc = {TIM2, {}, nullptr, 0};
    // Three detents make six counts at 4 ms each. After 12 ms three have arrived, and after 32 ms
    // all six, with no more to come.
    EXPECT_EQ(Cmd("turn 3"), "ok 3");
    // The command takes milliseconds and answers with the board's time in microseconds.
    EXPECT_EQ(Cmd("advance 12"), "ok 12000");
    EXPECT_EQ(__HAL_TIM_GET_COUNTER(&enc), 3u);
    EXPECT_EQ(Cmd("advance 20"), "ok 32000");
    EXPECT_EQ(__HAL_TIM_GET_COUNTER(&enc), 6u);
    EXPECT_EQ(Cmd("time"), "ok 32000");
    // A task is listed by name, priority and stack size. The test itself runs as "Test" with
    // priority 10.
    EXPECT_NE(Cmd("tasks").find("Test 10 0"), std::string::npos);
    // The boot status word and the clock words are registers of the board.
    EXPECT_EQ(Reg_Read32(0x44230000), 0u);
    HAL_RCC_EnableClock(0x44200808, 0x4);
    EXPECT_EQ(Reg_Read32(0x44200808), 0x4u);
}

namespace {

I3C_HandleTypeDef g_I3c = {I3C1, HAL_I3C_STATE_RESET, 0};
int g_I3cTx, g_I3cRx, g_I3cErr;

void I3cIrq(void)
{
    HAL_I3C_EV_IRQHandler(&g_I3c);
}

}  // namespace

void HAL_I3C_CtrlTxCpltCallback(I3C_HandleTypeDef*) { g_I3cTx++; }
void HAL_I3C_CtrlRxCpltCallback(I3C_HandleTypeDef*) { g_I3cRx++; }
void HAL_I3C_ErrorCallback(I3C_HandleTypeDef*) { g_I3cErr++; }

TEST_F(PanelBoardTest, TouchControllerAnswersOnItsBusAndPulsesItsLine)
{
    // The counters are shared by the whole program, so they start from zero for this test.
    g_I3cTx = g_I3cRx = g_I3cErr = 0;
    SimKernel_SetIrqHandler(96, I3cIrq);
    NVIC_SetPriority(96, 5);
    NVIC_EnableIRQ(96);
    ASSERT_EQ(HAL_I3C_Init(&g_I3c), HAL_OK);
    // The line idles high through the pull-up, and a fall means the controller has something to
    // read.
    GPIO_InitTypeDef pin = {GPIO_PIN_9, GPIO_MODE_IT_FALLING, GPIO_PULLUP, 0, 0};
    HAL_GPIO_Init(GPIOH, &pin);
    uint8_t reg = 0;
    uint8_t data[8] = {};
    // The two descriptors point at reg and data, so what a read brings in appears in data without
    // a further copy.
    I3C_PrivateTypeDef wr = {0x38, {&reg, 1}, {nullptr, 0}, HAL_I3C_DIRECTION_WRITE};
    I3C_PrivateTypeDef rd = {0x38, {nullptr, 0}, {data, 8}, HAL_I3C_DIRECTION_READ};
    I3C_XferTypeDef x = {};
    // The point registers read as the firmware reads them: pointer, then data.
    auto readRegs = [&] {
        // Both directions share x, so the frame is built again before each transfer. Each transfer
        // gets 1 ms of virtual time, which makes one call 2 ms long.
        ASSERT_EQ(HAL_I3C_AddDescToFrame(&g_I3c, nullptr, &wr, &x, 1, I3C_LEGACY_I2C_PRIVATE), HAL_OK);
        ASSERT_EQ(HAL_I3C_Ctrl_Transmit_IT(&g_I3c, &x), HAL_OK);
        ASSERT_EQ(SimKernel_Advance(1), 0);
        ASSERT_EQ(HAL_I3C_AddDescToFrame(&g_I3c, nullptr, &rd, &x, 1, I3C_LEGACY_I2C_PRIVATE), HAL_OK);
        ASSERT_EQ(HAL_I3C_Ctrl_Receive_IT(&g_I3c, &x), HAL_OK);
        ASSERT_EQ(SimKernel_Advance(1), 0);
    };
    EXPECT_EQ(Cmd("touch 0 100 40"), "ok 0");
    EXPECT_EQ(Cmd("gpio PH9"), "ok PH9 0");  // the line fell
    readRegs();
    EXPECT_EQ(g_I3cTx, 1);
    EXPECT_EQ(g_I3cRx, 1);
    EXPECT_EQ(data[2] & 0x0F, 1);
    // A coordinate has its upper four bits in one register and the lower eight in the next. Here
    // 239 - 40 = 199, so the first part is 0 and the second 199.
    EXPECT_EQ((data[3] & 0x0F) << 8 | data[4], 239 - 40);  // first coordinate: mirrored y
    EXPECT_EQ((data[5] & 0x0F) << 8 | data[6], 100);       // second: x
    EXPECT_EQ(Cmd("gpio PH9"), "ok PH9 1");
    // Another target on the bus does not answer.
    wr.TargetAddr = 0x39;
    ASSERT_EQ(HAL_I3C_AddDescToFrame(&g_I3c, nullptr, &wr, &x, 1, I3C_LEGACY_I2C_PRIVATE), HAL_OK);
    ASSERT_EQ(HAL_I3C_Ctrl_Transmit_IT(&g_I3c, &x), HAL_OK);
    ASSERT_EQ(SimKernel_Advance(1), 0);
    // A transfer without an answer ends in the error callback, not in the transmit one.
    EXPECT_EQ(g_I3cErr, 1);
    EXPECT_EQ(Cmd("untouch 0"), "ok 0");
    EXPECT_NE(board_->read("/var/log/panel_touch.log").find("untouch0"), std::string::npos);
    // A tap lifts itself in the board's time.
    auto lifts = [&] {
        // The log is never cleared during the test, so the result is a running total: 1 after the
        // untouch, 2 after the tap, 3 after the drag.
        const std::string log = board_->read("/var/log/panel_touch.log");
        size_t n = 0;
        for (size_t at = log.find("untouch0"); at != std::string::npos; at = log.find("untouch0", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(Cmd("tap 0 100 40 50"), "ok 0");
    EXPECT_EQ(Cmd("gpio PH9"), "ok PH9 0");
    // One millisecond short of the 50 asked for, the finger is still down. The next one lifts it.
    ASSERT_EQ(SimKernel_Advance(49), 0);
    EXPECT_EQ(lifts(), 1u);
    ASSERT_EQ(SimKernel_Advance(1), 0);
    EXPECT_EQ(lifts(), 2u);
    EXPECT_EQ(Cmd("tap 0 100 40 0"), "err usage: tap 0|1 X Y MS (0..319, 0..239, 1..10000)");
    // A drag moves in 10 ms steps, each 10 ms after the firmware read the
    // point before; it holds the last point 300 ms after its read, then lifts.
    const size_t before = board_->read("/var/log/panel_touch.log").size();
    // Forty milliseconds make four steps of 10 pixels: 110, 120, 130, 140.
    EXPECT_EQ(Cmd("drag 0 100 40 140 40 40"), "ok 0");
    // All of the drag's time passes without a read, so it must still be at its starting point.
    ASSERT_EQ(SimKernel_Advance(40), 0);
    std::string drag = board_->read("/var/log/panel_touch.log").substr(before);
    EXPECT_EQ(drag.find("touch0 110 40"), std::string::npos) << "a step over a point nobody read: " << drag;
    // Each round reads the current point and then leaves the 10 ms that lets the drag take one
    // step. The fourth read returns 130, and the move to 140 follows it.
    for (int step = 0; step < 4; step++) {
        readRegs();
        ASSERT_EQ(SimKernel_Advance(10), 0);
    }
    drag = board_->read("/var/log/panel_touch.log").substr(before);
    EXPECT_NE(drag.find("touch0 110 40\n"), std::string::npos) << drag;
    EXPECT_NE(drag.find("touch0 140 40\n"), std::string::npos) << drag;
    EXPECT_EQ((data[5] & 0x0F) << 8 | data[6], 130);  // the firmware saw the step before the last
    // This read sees the last point and starts the 300 ms hold. After 290 ms the touch is still
    // there, and 20 ms more takes it past the limit.
    readRegs();
    ASSERT_EQ(SimKernel_Advance(290), 0);
    drag = board_->read("/var/log/panel_touch.log").substr(before);
    EXPECT_EQ(drag.find("untouch0"), std::string::npos) << drag;
    ASSERT_EQ(SimKernel_Advance(20), 0);
    drag = board_->read("/var/log/panel_touch.log").substr(before);
    EXPECT_NE(drag.find("untouch0"), std::string::npos) << drag;
    EXPECT_EQ(lifts(), 3u);
    // The duration is shorter than one 10 ms step.
    EXPECT_EQ(Cmd("drag 0 100 40 140 40 5"), "err usage: drag 0|1 X0 Y0 X1 Y1 MS (0..319, 0..239, 10..10000)");
    // A touch lifted before anyone read it stays in the registers for the
    // next read, and that read shows the lift with a falling edge of its own.
    auto readPoint = [&](const char* lineAfter) {
        // The fill keeps an old answer from passing for a new one: 0xEE would give 14 points, and
        // the test expects 1 or 0.
        std::memset(data, 0xEE, sizeof data);
        EXPECT_EQ(HAL_I3C_AddDescToFrame(&g_I3c, nullptr, &wr, &x, 1, I3C_LEGACY_I2C_PRIVATE), HAL_OK);
        EXPECT_EQ(HAL_I3C_Ctrl_Transmit_IT(&g_I3c, &x), HAL_OK);
        EXPECT_EQ(SimKernel_Advance(1), 0);
        EXPECT_EQ(HAL_I3C_AddDescToFrame(&g_I3c, nullptr, &rd, &x, 1, I3C_LEGACY_I2C_PRIVATE), HAL_OK);
        EXPECT_EQ(HAL_I3C_Ctrl_Receive_IT(&g_I3c, &x), HAL_OK);
        // The line is checked once the read has been started but before time moves on, so the edge
        // belongs to this read and not to a later one.
        EXPECT_EQ(Cmd("gpio PH9"), lineAfter);
        EXPECT_EQ(SimKernel_Advance(1), 0);
        return data[2] & 0x0F;
    };
    EXPECT_EQ(Cmd("touch 0 60 30"), "ok 0");
    ASSERT_EQ(SimKernel_Advance(1), 0);
    EXPECT_EQ(Cmd("untouch 0"), "ok 0");
    EXPECT_EQ(Cmd("gpio PH9"), "ok PH9 1") << "no edge for a lift nobody can see yet";
    // The first read still returns the point, and the line falls again to announce the lift. The
    // second returns no points and leaves the line high.
    EXPECT_EQ(readPoint("ok PH9 0"), 1);
    EXPECT_EQ((data[5] & 0x0F) << 8 | data[6], 60);
    EXPECT_EQ(readPoint("ok PH9 1"), 0);
}

namespace {

ADC_HandleTypeDef g_Adc = {ADC1, 10, 0, 0};
uint64_t g_AdcAt;
uint32_t g_AdcValue;

void AdcIrq(void)
{
    HAL_ADC_IRQHandler(&g_Adc);
}

}  // namespace

// Notes the time inside the interrupt, because the test looks at it after a whole millisecond has
// gone by.
void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef* h)
{
    g_AdcAt = SimKernel_NowUs();
    g_AdcValue = HAL_ADC_GetValue(h);
}

TEST_F(PanelBoardTest, AdcChannelsReadWhatTheCommandsSet)
{
    SimKernel_SetIrqHandler(81, AdcIrq);
    NVIC_SetPriority(81, 5);
    NVIC_EnableIRQ(81);
    ASSERT_EQ(HAL_ADC_Init(&g_Adc), HAL_OK);
    struct Row {
        std::string cmd;
        uint32_t channel;
        uint32_t raw;
    };
    // Each row is a command, the channel to convert and the raw value expected there. The number
    // in "adc 4 333" is a sample position, not a channel: it is read on channel 7. Pedal and jack
    // share channel 3, where the latest command wins.
    const Row rows[] = {
        {"knob 700", 4, 700}, {"level2 12", 0, 12}, {"battery 640", 1, 640}, {"adc 4 333", 7, 333},
        {"pedal 54", 3, 498}, {"jack switch down", 3, 30}, {"jack switch up", 3, 5}, {"jack raw 161", 3, 161},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(Cmd(r.cmd).substr(0, 2), "ok") << r.cmd;
        ADC_ChannelConfTypeDef ch = {r.channel, 1, 5, 0};
        ASSERT_EQ(HAL_ADC_ConfigChannel(&g_Adc, &ch), HAL_OK);
        const uint64_t start = SimKernel_NowUs();
        // Cleared so that a conversion that never finishes can't pass with the time of the row
        // before.
        g_AdcAt = 0;
        ASSERT_EQ(HAL_ADC_Start_IT(&g_Adc), HAL_OK);
        ASSERT_EQ(SimKernel_Advance(1), 0);
        EXPECT_EQ(g_AdcAt, start + 10) << r.cmd;  // 10 µs a conversion
        EXPECT_EQ(g_AdcValue, r.raw) << r.cmd;
    }
    // The pedal reading is the smallest one of 161 or more read as the value.
    EXPECT_EQ(Cmd("pedal 0"), "ok 161");
    EXPECT_EQ(Cmd("pedal 127"), "ok 955");
    EXPECT_EQ(Cmd("adctime 25"), "ok 25");
    EXPECT_EQ(Cmd("adc 8 1"), "err usage: adc SAMPLE(0..7|16) RAW");
}

namespace {

// The wire carries bytes at 31250 bit/s with the transmit pin inverted.
UART_HandleTypeDef g_Din = {UART_DIN_MIDI, {31250, 0, 0, 0, UART_MODE_TX_RX, 0, 8}, 1, 0, nullptr, 0, 0};
uint8_t g_DinByte;
std::vector<std::pair<uint64_t, uint8_t>> g_DinGot;

void DinIrq(void)
{
    HAL_UART_IRQHandler(&g_Din);
}

}  // namespace

void HAL_UART_RxCpltCallback(UART_HandleTypeDef*)
{
    g_DinGot.emplace_back(SimKernel_NowUs(), g_DinByte);
    // Without this, reception would end after the first byte.
    HAL_UART_Receive_IT(&g_Din, &g_DinByte, 1);  // one byte per receive, as the HAL does
}

TEST_F(PanelBoardTest, DinMidiBytesTakeTheirWireTime)
{
    g_DinGot.clear();
    SimKernel_SetIrqHandler(114, DinIrq);
    NVIC_SetPriority(114, 5);
    NVIC_EnableIRQ(114);
    ASSERT_EQ(HAL_UART_Init(&g_Din), HAL_OK);
    ASSERT_EQ(HAL_UART_Receive_IT(&g_Din, &g_DinByte, 1), HAL_OK);
    const std::string tty = board_->root() + "/dev/ttyPanelMidi";
    // Sending: ten bytes keep the sender 3.2 ms; a Python peer reads them.
    const uint8_t out[10] = {0x90, 60, 100, 0x80, 60, 0, 0xB0, 7, 127, 0xF8};
    const std::string reader = "python3 -c \"import os,sys; fd=os.open(sys.argv[1], os.O_RDONLY|os.O_NOCTTY); b=b''\n"
                               "while len(b)<10: b+=os.read(fd,10)\nprint(b.hex())\" " + tty;
    FILE* peer = popen(reader.c_str(), "r");
    ASSERT_NE(peer, nullptr);
    // Real time for the Python reader to start and open the tty. It comes before t0 is taken, so
    // it is not part of the measured time.
    usleep(200000);
    const uint64_t t0 = SimKernel_NowUs();
    ASSERT_EQ(HAL_UART_Transmit(&g_Din, out, sizeof out, 100), HAL_OK);
    // With its start and stop bits a byte is 10 bits, 320 µs at 31250 bit/s, so ten bytes take
    // 3200 µs.
    EXPECT_EQ(SimKernel_NowUs() - t0, 3200u);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, peer), nullptr);
    pclose(peer);
    EXPECT_STREQ(line, "903c64803c00b0077ff8\n");
    // Receiving: the peer's ten bytes arrive 320 µs apart.
    const std::string writer = "python3 -c \"import os,sys; fd=os.open(sys.argv[1], os.O_WRONLY|os.O_NOCTTY); "
                               "os.write(fd, bytes(range(0x90,0x9a)))\" " + tty;
    // The call returns when the writer has exited, so all ten bytes are already in the tty.
    ASSERT_EQ(std::system(writer.c_str()), 0);
    for (int i = 0; i < 50; i++) {  // the bytes reach the board on the next switch points
        SimKernel_Point();
        usleep(2000);
    }
    const uint64_t t1 = SimKernel_NowUs();
    // Four milliseconds cover the 3.2 ms that ten bytes need.
    ASSERT_EQ(SimKernel_Advance(4), 0);
    ASSERT_EQ(g_DinGot.size(), 10u);
    for (size_t i = 0; i < 10; i++) {
        // A byte counts as received at the end of its wire time, so the first comes 320 µs after
        // t1 and the tenth at 3200.
        EXPECT_EQ(g_DinGot[i].first, t1 + 320 * (i + 1));
        EXPECT_EQ(g_DinGot[i].second, 0x90 + i);
    }
}

TEST_F(PanelBoardTest, HaltParksTheTaskAndTheBoardSaysSo)
{
    // Static, because the task function is a lambda without captures and can't reach a local. It
    // is set again below so that a repeated run starts clean.
    static bool after;
    after = false;
    // Priority 12 is above the test's own 10, so the new task runs and halts before the next line
    // asks for the state.
    xTaskCreate([](void*) {
        Platform_Halt("test stop");
        after = true;
    }, "Stopper", 256, nullptr, 12, nullptr);
    EXPECT_EQ(Cmd("state"), "ok halted");
    ASSERT_EQ(SimKernel_Advance(5), 0);  // the others go on
    // Still false, so Platform_Halt has not returned to its caller.
    EXPECT_FALSE(after);
    // The halted task stays in the list with its priority and stack size.
    EXPECT_NE(Cmd("tasks").find("Stopper 12 256"), std::string::npos);
}
