/*
 * Drives two SPI panels: resets and configures them, then sends pixel areas either while the
 * caller waits or as DMA chunks chained by the interrupt. Commands and blocking draws go through
 * Lcd_SpiWrite, which takes the panel's SPI lock for each write; an asynchronous draw holds that
 * lock from its first chunk until Finish. The busy flag tells TransmitComplete whether to continue
 * such a draw or wake a blocked writer. Lcd_ReadPanelIds must run before Lcd_InitPanels, which
 * uses the stored ids.
 */
#include "panelfw/Core/lcd.h"

#include "panelfw/Core/adc.h"
#include "panelfw/Core/ctp.h"
#include "panelfw/Core/mpu.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/spi.h"
#include "platform/stm32hal/stm32hal.h"

namespace {

struct Cmd {
    uint8_t cmd;
    uint8_t n;
    uint8_t data[14];
};
const Cmd kListA[] = {
    {0xFD, 2, {0x06, 0x08}}, {0x61, 2, {0x07, 0x07}}, {0x73, 1, {0x70}}, {0x73, 1, {0x00}},
    {0x62, 3, {0x00, 0x44, 0x40}}, {0x65, 3, {0x08, 0x10, 0x21}}, {0x66, 3, {0x08, 0x10, 0x21}},
    {0x67, 2, {0x21, 0x40}}, {0x68, 4, {0x9F, 0x30, 0x2A, 0x21}}, {0xB1, 3, {0x0F, 0x02, 0x01}},
    {0xB4, 1, {0x01}}, {0xB5, 4, {0x02, 0x02, 0x0A, 0x14}}, {0xB6, 5, {0x44, 0x01, 0x9F, 0x00, 0x02}},
    {0xF6, 4, {0x09, 0x30, 0x00, 0x00}}, {0xE6, 2, {0x00, 0xFF}}, {0xE7, 6, {0x01, 0x04, 0x03, 0x03, 0x00, 0x12}},
    {0xE8, 3, {0x00, 0x70, 0x00}}, {0xEC, 1, {0x52}}, {0xDF, 1, {0x11}},
    {0xE0, 8, {0x05, 0x05, 0x0D, 0x11, 0x11, 0x10, 0x14, 0x19}},
    {0xE3, 8, {0x18, 0x15, 0x10, 0x0E, 0x10, 0x0E, 0x05, 0x06}}, {0xE1, 2, {0x27, 0x6F}},
    {0xE4, 2, {0x6F, 0x26}}, {0xE2, 6, {0x22, 0x20, 0x1F, 0x2F, 0x32, 0x3F}},
    {0xE5, 6, {0x3F, 0x30, 0x2F, 0x1E, 0x1F, 0x22}}, {0xF1, 3, {0x01, 0x01, 0x02}}, {0xFD, 2, {0xFA, 0xFC}},
    {0x3A, 1, {0x55}}, {0x35, 1, {0x00}}, {0x36, 1, {0x68}},
};
const Cmd kListB[] = {
    {0xB2, 5, {0x0C, 0x0C, 0x00, 0x33, 0x33}}, {0x35, 1, {0x00}}, {0x44, 2, {0x00, 0x00}}, {0x36, 1, {0x60}},
    {0x3A, 1, {0x05}}, {0xB7, 1, {0x06}}, {0xBB, 1, {0x1E}}, {0xC0, 1, {0x2C}}, {0xC2, 1, {0x01}},
    {0xC3, 1, {0x0F}}, {0xC6, 1, {0x0F}}, {0xD0, 1, {0xA7}}, {0xD0, 2, {0xA4, 0xA1}}, {0xD6, 1, {0xA1}},
    {0xE0, 14, {0xF0, 0x05, 0x0D, 0x08, 0x09, 0x16, 0x36, 0x44, 0x4C, 0x38, 0x14, 0x12, 0x2C, 0x32}},
    {0xE1, 14, {0xF0, 0x0E, 0x13, 0x0D, 0x0B, 0x08, 0x35, 0x44, 0x4C, 0x36, 0x12, 0x14, 0x2E, 0x34}},
    {0x2C, 0, {}},
};

// Transfer state shared by tasks and the SPI interrupt. busy covers a whole asynchronous draw,
// inFlight just the chunk handed to the DMA; next and remaining already describe what follows that
// chunk.
struct LcdPanelState {
    uint8_t initialised;
    uint32_t id;
    uint8_t dmaEnabled;
    volatile uint8_t busy;
    volatile uint8_t inFlight;
    const uint8_t* next;
    uint32_t remaining;
    uint32_t chunk;
    LcdDoneCallback done;
    uint32_t errors;
    uint32_t lastError;
};
LcdPanelState s_Panel[2];
alignas(32) const uint8_t s_Zero[kLcdChunk] = {};

const PortLine kCs[2] = {kLinePanel0Cs, kLinePanel1Cs};
const uint32_t kDc[2] = {kOutPanel0Dc, kOutPanel1Dc};
const uint32_t kReset[2] = {kOutPanel0Reset, kOutPanel1Reset};

// The data/command line must be set before the byte is clocked out: 0 marks a command, 1 a
// parameter. Chip select frames each byte on its own.
void Byte(uint32_t panel, uint8_t b, uint32_t data)
{
    Port_SetOutput(kDc[panel], data);
    Port_WriteLine(kCs[panel], 0);
    Lcd_SpiWrite(panel, &b, 1);
    Port_WriteLine(kCs[panel], 1);
}

void Command(uint32_t panel, uint8_t c, const uint8_t* data, uint32_t n)
{
    Byte(panel, c, 0);
    for (uint32_t i = 0; i < n; i++)
        Byte(panel, data[i], 1);
}

void Command(uint32_t panel, uint8_t c)
{
    Command(panel, c, nullptr, 0);
}

// Window size at two bytes per pixel, 0 for an inverted window. x2 is capped exactly as in
// Lcd_SetWindow, so the byte count matches the window sent to the panel. Full screen: 320 * 240 *
// 2 = 153600.
uint32_t AreaBytes(uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2)
{
    if (x2 > kLcdWidth - 1)
        x2 = kLcdWidth - 1;
    if (x2 < x1 || y2 < y1)
        return 0;
    return (x2 - x1 + 1) * (y2 - y1 + 1) * 2;
}

void DrawArea(uint32_t panel, uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2, const uint8_t* pixels)
{
    const uint32_t bytes = AreaBytes(x1, x2, y1, y2);
    if (!pixels || !bytes)
        return;
    Lcd_SetWindow(panel, x1, x2, y1, y2);
    Command(panel, 0x2C);
    Port_SetOutput(kDc[panel], 1);
    // Chip select stays low across all chunks, so the panel sees one continuous pixel stream.
    Port_WriteLine(kCs[panel], 0);
    for (uint32_t off = 0; off < bytes; off += kLcdChunk) {
        const uint32_t n = bytes - off < kLcdChunk ? bytes - off : kLcdChunk;
        Lcd_SpiWrite(panel, pixels + off, n);
    }
    Port_WriteLine(kCs[panel], 1);
}

// Starts the next chunk of an asynchronous write: HAL status.
HAL_StatusTypeDef StartChunk(uint32_t panel)
{
    LcdPanelState& s = s_Panel[panel];
    const uint32_t n = s.remaining < s.chunk ? s.remaining : s.chunk;
    const uint8_t* src = s.next;
    Cache_CleanRange(src, n);
    // Advanced before the start, because the completion interrupt may fire before the call returns
    // and reads remaining to decide what comes next.
    s.next += n;
    s.remaining -= n;
    s.inFlight = 1;
    const HAL_StatusTypeDef st = HAL_SPI_Transmit_DMA(Spi_Handle(panel), src, static_cast<uint16_t>(n));
    if (st != HAL_OK)
        s.inFlight = 0;
    return st;
}

// The end of an asynchronous write (interrupt or failed start).
void Finish(uint32_t panel, BaseType_t* woken)
{
    LcdPanelState& s = s_Panel[panel];
    s.busy = 0;
    s.inFlight = 0;
    OS_SemGiveFromISR(Spi_Lock(panel), woken);
    Port_WriteLine(kCs[panel], 1);
    if (s.done)
        s.done(panel);
}

// During an asynchronous draw this sends the next chunk, or finishes when none remains or the
// start fails; otherwise it signals the task waiting in Lcd_SpiWrite. A 153600-byte draw comes
// through three times, with 102400, 51200 and then 0 bytes left, which ends it.
void TransmitComplete(uint32_t panel)
{
    LcdPanelState& s = s_Panel[panel];
    BaseType_t woken = pdFALSE;
    if (s.busy) {
        if (s.inFlight && s.remaining) {
            if (StartChunk(panel) != HAL_OK)
                Finish(panel, &woken);
        } else {
            Finish(panel, &woken);
        }
    } else {
        OS_SemGiveFromISR(Spi_DmaDone(panel), &woken);
    }
    portYIELD_FROM_ISR(woken);
}

// The SPI interrupt: the end of a transfer is finished here, its errors
// recorded; anything else goes to the vendor handler.
void SpiIrq(uint32_t panel)
{
    SPI_HandleTypeDef* h = Spi_Handle(panel);
    const uint32_t status = HAL_SPI_ReadStatus(h);
    if (!(status & SPI_FLAG_EOT) || !(HAL_SPI_ReadIrqEnable(h) & SPI_FLAG_EOT)) {
        HAL_SPI_IRQHandler(h);
        return;
    }
    HAL_SPI_ClearStatus(h, 0xFFFFFFFFu);
    HAL_SPI_Disable(h);
    uint32_t error = 0;
    if (status & SPI_FLAG_OVR)
        error |= HAL_SPI_ERROR_OVR;
    if (status & SPI_FLAG_UDR)
        error |= HAL_SPI_ERROR_UDR;
    if (status & SPI_FLAG_MODF)
        error |= HAL_SPI_ERROR_MODF;
    if (status & SPI_FLAG_TIFRE)
        error |= HAL_SPI_ERROR_FRE;
    h->ErrorCode |= error;
    // The vendor handler is bypassed, so its state is reset here: the HAL refuses a new transmit
    // until the handle is ready, and TransmitComplete may start one at once.
    h->State = HAL_SPI_STATE_READY;
    if (error) {
        __atomic_fetch_add(&s_Panel[panel].errors, 1u, __ATOMIC_RELAXED);
        __atomic_store_n(&s_Panel[panel].lastError, status, __ATOMIC_RELAXED);
    }
    TransmitComplete(panel);
}

// Returns while the DMA still reads pixels, so the buffer must stay valid and unchanged until done
// runs. An earlier asynchronous draw on this panel must have finished, since Lcd_SpiWrite refuses
// the window commands while busy is set.
int32_t DrawAsync(uint32_t panel, uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2, const uint8_t* pixels,
                  LcdDoneCallback done)
{
    const uint32_t bytes = AreaBytes(x1, x2, y1, y2);
    if (!pixels || !bytes)
        return 1;
    Lcd_SetWindow(panel, x1, x2, y1, y2);
    Command(panel, 0x2C);
    Port_SetOutput(kDc[panel], 1);
    Port_WriteLine(kCs[panel], 0);
    LcdPanelState& s = s_Panel[panel];
    s.done = done;
    // Taken only after the window commands, because Lcd_SpiWrite takes the same lock for each byte
    // and would block on it. Finish gives it back.
    OS_SemTake(Spi_Lock(panel), kOsWaitForever);
    s.next = pixels;
    s.remaining = bytes;
    s.chunk = kLcdChunk;
    s.busy = 1;
    const HAL_StatusTypeDef st = StartChunk(panel);
    if (st != HAL_OK) {
        BaseType_t woken = pdFALSE;
        Finish(panel, &woken);
        return st;
    }
    return 0;
}

}  // namespace

void HAL_SPI_TxCpltCallback(SPI_HandleTypeDef* hspi)
{
    TransmitComplete(hspi == Spi_Handle(0) ? 0 : 1);
}

void HAL_SPI_ErrorCallback(SPI_HandleTypeDef* hspi)
{
    const uint32_t panel = hspi == Spi_Handle(0) ? 0 : 1;
    __atomic_fetch_add(&s_Panel[panel].errors, 1u, __ATOMIC_RELAXED);
    __atomic_store_n(&s_Panel[panel].lastError, hspi->ErrorCode, __ATOMIC_RELAXED);
    TransmitComplete(panel);
}

void Lcd_ReadPanelIds(void)
{
    Adc_StartOnce();
    uint32_t raw = 0;
    Adc_GetSample(kAdcPanel0Id, &raw);
    Lcd_SetPanelId(0, Lcd_ClassifyId(raw));
    raw = 0;
    Adc_GetSample(kAdcPanel1Id, &raw);
    Lcd_SetPanelId(1, Lcd_ClassifyId(raw));
}

void Lcd_InitPanels(void)
{
    Lcd_InitIfChanged(Lcd_GetPanelId(0), Lcd_GetPanelId(1));
}

// Runs the slow bring-up just for a panel that is not yet set up or whose id has changed;
// repeating the same ids leaves the picture alone.
void Lcd_InitIfChanged(uint32_t id0, uint32_t id1)
{
    const uint32_t ids[2] = {id0, id1};
    for (uint32_t p = 0; p < 2; p++) {
        s_Panel[p].dmaEnabled = 1;
        // Needed before the bring-up, whose screen fill goes out by DMA and waits for the
        // completion signal.
        Spi_SetIrqHook(p, SpiIrq);
        if (s_Panel[p].initialised && s_Panel[p].id == ids[p])
            continue;
        Lcd_InitPanel(p, ids[p]);
        s_Panel[p].initialised = 1;
        s_Panel[p].id = ids[p];
    }
}

// Sends kListA for id 0 and kListB for every other id. The sleeps add up to 630 ms (250 + 250 +
// 120 + 10), so it must be called from a task.
void Lcd_InitPanel(uint32_t panel, uint32_t id)
{
    if (panel > 1)
        return;
    Port_SetOutput(kReset[panel], 0);
    OS_Sleep(250);
    Port_SetOutput(kReset[panel], 1);
    OS_Sleep(250);
    Command(panel, 0x11);
    OS_Sleep(120);
    const Cmd* list = id == 0 ? kListA : kListB;
    const uint32_t n = id == 0 ? sizeof kListA / sizeof kListA[0] : sizeof kListB / sizeof kListB[0];
    for (uint32_t i = 0; i < n; i++)
        Command(panel, list[i].cmd, list[i].data, list[i].n);
    OS_Sleep(10);
    Command(panel, id == 0 ? 0x20 : 0x21);
    Lcd_SetWindow(panel, 0, kLcdWidth - 1, 0, kLcdHeight - 1);
    Command(panel, 0x2C);
    Port_SetOutput(kDc[panel], 1);
    Port_WriteLine(kCs[panel], 0);
    // Three chunks of 51200 zero bytes are exactly one 320 x 240 frame, so the panel memory is
    // black before 0x29, the MIPI DCS display-on command.
    for (int i = 0; i < 3; i++)
        Lcd_SpiWrite(panel, s_Zero, kLcdChunk);
    Port_WriteLine(kCs[panel], 1);
    Command(panel, 0x29);
}

// Coordinates are inclusive and sent high byte first: x2 = 319 goes out as 0x01, 0x3F. The high
// byte of y2 is fixed at 0, so y2 must stay below 256.
void Lcd_SetWindow(uint32_t panel, uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2)
{
    if (x2 > kLcdWidth - 1)
        x2 = kLcdWidth - 1;
    const uint8_t cols[4] = {static_cast<uint8_t>(x1 >> 8), static_cast<uint8_t>(x1), static_cast<uint8_t>(x2 >> 8),
                             static_cast<uint8_t>(x2)};
    Command(panel, 0x2A, cols, 4);
    const uint8_t rows[4] = {static_cast<uint8_t>(y1 >> 8), static_cast<uint8_t>(y1), 0, static_cast<uint8_t>(y2)};
    Command(panel, 0x2B, rows, 4);
}

void Lcd_DrawArea0(uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2, const uint8_t* pixels)
{
    DrawArea(0, x1, x2, y1, y2, pixels);
}

void Lcd_DrawArea1(uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2, const uint8_t* pixels)
{
    DrawArea(1, x1, x2, y1, y2, pixels);
}

int32_t Lcd_DrawAreaAsync0(uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2, const uint8_t* pixels,
                           LcdDoneCallback done)
{
    return DrawAsync(0, x1, x2, y1, y2, pixels, done);
}

int32_t Lcd_DrawAreaAsync1(uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2, const uint8_t* pixels,
                           LcdDoneCallback done)
{
    return DrawAsync(1, x1, x2, y1, y2, pixels, done);
}

// Sends one block and waits for its end. The length is narrowed to 16 bits, so callers split
// larger data into pieces of kLcdChunk, which fits.
int32_t Lcd_SpiWrite(uint32_t panel, const uint8_t* data, uint32_t length)
{
    if (panel > 1 || !data || !length)
        return 1;
    LcdPanelState& s = s_Panel[panel];
    if (s.busy)
        return 2;
    OS_SemTake(Spi_Lock(panel), kOsWaitForever);
    SPI_HandleTypeDef* h = Spi_Handle(panel);
    int32_t rc = 0;
    if (length <= 16 || !s.dmaEnabled) {
        rc = HAL_SPI_Transmit(h, data, static_cast<uint16_t>(length), HAL_MAX_DELAY) == HAL_OK ? 0 : 1;
    } else {
        Cache_CleanRange(data, length);
        // Drops a completion left over from a transfer that timed out; otherwise the wait below
        // could return before this transfer ends.
        OS_SemTryTake(Spi_DmaDone(panel));
        h->ErrorCode = 0;
        if (HAL_SPI_Transmit_DMA(h, data, static_cast<uint16_t>(length)) != HAL_OK) {
            rc = 1;
        } else if (OS_SemTake(Spi_DmaDone(panel), 100) != kOsOk) {
            HAL_SPI_Abort(h);
            rc = 3;
        } else if (h->ErrorCode) {
            rc = 1;
        }
    }
    OS_SemGive(Spi_Lock(panel));
    return rc;
}

// Each step goes to both panels before the sleep, so they share the 20 ms and 120 ms waits; reset
// is pulled low only after the last one.
void Lcd_PanelsOff(void)
{
    Ctp_Off();
    Command(0, 0x28);
    Command(1, 0x28);
    OS_Sleep(20);
    Command(0, 0x10);
    Command(1, 0x10);
    OS_Sleep(120);
    Port_SetOutput(kOutPanel0Reset, 0);
    Port_SetOutput(kOutPanel1Reset, 0);
}

uint32_t Lcd_ErrorCount(uint32_t panel)
{
    return panel < 2 ? __atomic_load_n(&s_Panel[panel].errors, __ATOMIC_RELAXED) : 0;
}

uint32_t Lcd_LastError(uint32_t panel)
{
    return panel < 2 ? __atomic_load_n(&s_Panel[panel].lastError, __ATOMIC_RELAXED) : 0;
}
