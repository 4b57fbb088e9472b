/*
 * Reads two touch controllers over I3C and keeps the latest point of each for the getters. A touch
 * interrupt masks its line and wakes that controller's task, which reads eight registers, converts
 * and stores them, pauses and unmasks the line. The getters only read the stored words, so they
 * never wait for the bus. Ctp_Init must run before any other use, from a context that may sleep.
 */
#include "panelfw/Core/ctp.h"

#include "panelfw/Core/exti.h"
#include "panelfw/Core/i3c.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/port_pins.h"
#include "platform/stm32hal/stm32hal.h"

#include <cstring>

namespace {

constexpr uint8_t kAddress = 0x38;

struct CtpState {
    SemaphoreHandle_t wake[2];
    uint32_t point[2];  // state | x << 8 and y, as two words the getters read
    uint16_t y[2];
    uint8_t enabled[2];
    uint32_t reads[2];
};
CtpState s_Ctp;
// Controller n's interrupt index: controller 0 on PH9 (index 1), 1 on PC8 (index 0).
const uint32_t kIndex[2] = {1, 0};

uint8_t s_Tx[2][256];
uint8_t s_Rx[2][256];

int32_t Wait(uint32_t bus)
{
    return OS_SemTake(I3c_Done(bus), 100) == kOsOk ? 0 : -1;
}

// One private transfer; "" on success, else the error's name.
const char* Transfer(uint32_t bus, uint8_t* data, uint32_t length, bool read, I3C_PrivateTypeDef* desc)
{
    I3C_HandleTypeDef* h = I3c_Handle(bus);
    *desc = I3C_PrivateTypeDef{kAddress, {read ? nullptr : data, read ? 0 : length},
                               {read ? data : nullptr, read ? length : 0},
                               read ? HAL_I3C_DIRECTION_READ : HAL_I3C_DIRECTION_WRITE};
    I3C_XferTypeDef x = {};
    if (HAL_I3C_AddDescToFrame(h, nullptr, desc, &x, 1, I3C_PRIVATE_WITH_ARB_STOP | I3C_LEGACY_I2C_PRIVATE) != HAL_OK)
        return "HAL_I3C_AddDescToFrame: Error";
    // Drops a completion left over from an earlier transfer; otherwise Wait would return at once
    // for the new one.
    OS_SemTryTake(I3c_Done(bus));
    if ((read ? HAL_I3C_Ctrl_Receive_IT(h, &x) : HAL_I3C_Ctrl_Transmit_IT(h, &x)) != HAL_OK)
        return read ? "HAL_I3C_Ctrl_Receive: Error" : "HAL_I3C_Ctrl_Transmit: Error";
    if (Wait(bus) != 0) {
        HAL_I3C_Abort_IT(h);
        return read ? "wait timeout (rx)" : "wait timeout";
    }
    // The semaphore only tells that the wait ended; the state and the error count tell whether the
    // transfer worked.
    if (HAL_I3C_GetState(h) != HAL_I3C_STATE_READY || I3c_ErrorCount(bus) != 0)
        return "HAL_I3C_GetState: Error";
    return "";
}

// y goes first and the point word last with release order, so a reader that sees the new word also
// sees a y at least as new. State 1 with x 300 is stored as 0x12C01.
void Store(uint32_t c, const CtpPoint& p)
{
    __atomic_store_n(&s_Ctp.y[c], p.y, __ATOMIC_RELAXED);
    __atomic_store_n(&s_Ctp.point[c], static_cast<uint32_t>(p.state) | static_cast<uint32_t>(p.x) << 8,
                     __ATOMIC_RELEASE);
}

void OnTouch(uint32_t c)
{
    // The line stays masked until CtpTask has read the point, so one touch cannot keep
    // interrupting while the slower bus read is under way.
    Exti_MaskTouch(kIndex[c]);
    BaseType_t woken = pdFALSE;
    OS_SemGiveFromISR(s_Ctp.wake[c], &woken);
    portYIELD_FROM_ISR(woken);
}
void OnTouch0(void) { OnTouch(0); }
void OnTouch1(void) { OnTouch(1); }

void CtpTask(void* param)
{
    const uint32_t c = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param));
    for (;;) {
        OS_SemTake(s_Ctp.wake[c], kOsWaitForever);
        if (!__atomic_load_n(&s_Ctp.enabled[c], __ATOMIC_RELAXED)) {
            // Gives the semaphore back for the take in Ctp_Stop, then parks this task for good.
            OS_SemGive(s_Ctp.wake[c]);
            for (;;)
                OS_Sleep(1000);
        }
        CtpPoint p;
        // The result can be ignored: a failed read yields state 2, which the getters report as no
        // touch.
        Ctp_ReadPoint(c, &p);
        Store(c, p);
        OS_Sleep(10);
        // Tested again because Ctp_Stop may have masked the line during the read or the sleep.
        if (__atomic_load_n(&s_Ctp.enabled[c], __ATOMIC_RELAXED))
            Exti_UnmaskTouch(kIndex[c]);
    }
}

// Returns 1 only for state 1. Otherwise x and y are left unwritten, so callers must check the
// result first; either pointer may be null.
uint32_t GetPoint(uint32_t c, uint16_t* x, uint16_t* y)
{
    const uint32_t w = __atomic_load_n(&s_Ctp.point[c], __ATOMIC_ACQUIRE);
    if ((w & 0xFF) != 1)
        return 0;
    if (x)
        *x = static_cast<uint16_t>(w >> 8);
    if (y)
        *y = __atomic_load_n(&s_Ctp.y[c], __ATOMIC_RELAXED);
    return 1;
}

void Resets(uint32_t level)
{
    Port_WriteLine(kLineTouch0Reset, level);
    Port_WriteLine(kLineTouch1Reset, level);
}

}  // namespace

// Swaps the axes and mirrors one, limiting x to 319 and y to 0 or more. Registers 3 and 4 of 0x80,
// 0x28 give 40 and so y = 199; registers 5 and 6 of 0x01, 0x2C give x = 300. The upper four bits
// of registers 3 and 5 are dropped.
CtpPoint Ctp_Convert(const uint8_t regs[8])
{
    CtpPoint p = {2, 0, 0};
    if ((regs[2] & 0x0F) == 0)
        return p;
    const int first = (regs[3] & 0x0F) << 8 | regs[4];
    const int second = (regs[5] & 0x0F) << 8 | regs[6];
    p.state = 1;
    p.x = static_cast<uint16_t>(second > 319 ? 319 : second);
    p.y = static_cast<uint16_t>(239 - first < 0 ? 0 : 239 - first);
    return p;
}

int32_t Ctp_ReadPoint(uint32_t controller, CtpPoint* point)
{
    if (controller > 1 || !point)
        return -1;
    uint8_t regs[8] = {};
    const int32_t rc = PERIPH_I3C_Read(controller, 0x00, 1, regs, sizeof regs);
    // Zeroed registers convert to state 2, so a bus error ends a touch instead of repeating it.
    // The count below includes failed reads.
    if (rc != 0)
        std::memset(regs, 0, sizeof regs);
    *point = Ctp_Convert(regs);
    __atomic_fetch_add(&s_Ctp.reads[controller], 1u, __ATOMIC_RELAXED);
    return rc;
}

void Ctp_Init(void)
{
    s_Ctp = CtpState{};
    s_Ctp.point[0] = s_Ctp.point[1] = 2;
    s_Ctp.enabled[0] = s_Ctp.enabled[1] = 1;
    // The order matters: the tasks block on these semaphores as soon as they run, and the
    // interrupt handlers, which give them, are registered last.
    OS_SemCreate(&s_Ctp.wake[0], 0);
    OS_SemCreate(&s_Ctp.wake[1], 0);
    OS_TaskCreate(CtpTask, "CTP1", 1024, reinterpret_cast<void*>(0), 27, nullptr);
    OS_TaskCreate(CtpTask, "CTP2", 1024, reinterpret_cast<void*>(1), 27, nullptr);
    Ctp_HwInit();
    Exti_RegisterTouch(1, OnTouch0);
    Exti_RegisterTouch(0, OnTouch1);
}

// Holds both resets low, then waits again before the first register write.
void Ctp_HwInit(void)
{
    Resets(0);
    OS_Sleep(100);
    Resets(1);
    OS_Sleep(70);
    const uint8_t mode = 1;
    PERIPH_I3C_Write(0, 0xA4, 1, &mode, 1);
    PERIPH_I3C_Write(1, 0xA4, 1, &mode, 1);
}

uint32_t Ctp_GetPoint1(uint16_t* x, uint16_t* y)
{
    return GetPoint(0, x, y);
}

uint32_t Ctp_GetPoint2(uint16_t* x, uint16_t* y)
{
    return GetPoint(1, x, y);
}

void Ctp_Stop(void)
{
    Exti_MaskTouch(0);
    Exti_MaskTouch(1);
    // The interrupts are masked before the flags are cleared. The gives wake tasks that are
    // waiting, so they see the flag, and the takes are bounded, so a stuck task cannot block the
    // shutdown.
    __atomic_store_n(&s_Ctp.enabled[0], static_cast<uint8_t>(0), __ATOMIC_RELAXED);
    __atomic_store_n(&s_Ctp.enabled[1], static_cast<uint8_t>(0), __ATOMIC_RELAXED);
    OS_SemGive(s_Ctp.wake[0]);
    OS_SemGive(s_Ctp.wake[1]);
    OS_SemTake(s_Ctp.wake[0], 200);
    OS_SemTake(s_Ctp.wake[1], 200);
}

void Ctp_Off(void)
{
    Resets(0);
}

uint32_t Ctp_ReadCount(uint32_t controller)
{
    return controller < 2 ? __atomic_load_n(&s_Ctp.reads[controller], __ATOMIC_RELAXED) : 0;
}

int32_t PERIPH_I3C_Write(uint32_t device, uint32_t reg, uint32_t regSize, const uint8_t* data, uint32_t length)
{
    if (device > 1) {
        Log_Print(0, "PERIPH_I3C_Write: Invalid device");
        return -1;
    }
    // Register bytes and data share the 256-byte buffer: a two-byte register leaves room for 254
    // data bytes.
    if ((regSize != 1 && regSize != 2) || regSize + length > 256 || (length && !data)) {
        Log_Print(0, "PERIPH_I3C_Write: Invalid size");
        return -1;
    }
    // Read and Write use the same buffer and done semaphore of a device, so calls for one device
    // must come one at a time.
    uint8_t* tx = s_Tx[device];
    uint32_t n = 0;
    // High byte first: register 0x1234 goes out as 0x12, 0x34.
    if (regSize == 2)
        tx[n++] = static_cast<uint8_t>(reg >> 8);
    tx[n++] = static_cast<uint8_t>(reg);
    if (length)
        std::memcpy(tx + n, data, length);
    I3C_PrivateTypeDef desc;
    const char* err = Transfer(device, tx, n + length, false, &desc);
    if (*err) {
        Log_Print(0, "PERIPH_I3C_Write: %s", err);
        return -1;
    }
    return 0;
}

// Two transfers: the register number is written, then the data is read in a frame of its own.
int32_t PERIPH_I3C_Read(uint32_t device, uint32_t reg, uint32_t regSize, uint8_t* buffer, uint32_t length)
{
    if (device > 1) {
        Log_Print(0, "PERIPH_I3C_Read: Invalid device");
        return -1;
    }
    if ((regSize != 1 && regSize != 2) || length > 256 || !buffer) {
        Log_Print(0, "PERIPH_I3C_Read: Invalid size");
        return -1;
    }
    uint8_t* tx = s_Tx[device];
    uint32_t n = 0;
    if (regSize == 2)
        tx[n++] = static_cast<uint8_t>(reg >> 8);
    tx[n++] = static_cast<uint8_t>(reg);
    I3C_PrivateTypeDef desc;
    const char* err = Transfer(device, tx, n, false, &desc);
    if (*err) {
        // Transfer names a write time-out without a direction; here it is marked as the tx half to
        // tell it from the rx one.
        Log_Print(0, "PERIPH_I3C_Read: %s", std::strcmp(err, "wait timeout") == 0 ? "wait timeout (tx)" : err);
        return -1;
    }
    err = Transfer(device, s_Rx[device], length, true, &desc);
    if (*err) {
        Log_Print(0, "PERIPH_I3C_Read: %s", err);
        return -1;
    }
    // Copied only after both transfers succeed, so on failure the caller's buffer is unchanged.
    std::memcpy(buffer, s_Rx[device], length);
    return 0;
}
