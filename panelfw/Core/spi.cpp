/*
 * Brings up two transmit-only SPI controllers, one for each panel, and owns their handles, DMA
 * channels and semaphores. A constant table holds what differs between the panels, and the panel
 * number indexes it and the state arrays alike. Spi_InitPanels must run before the accessors give
 * anything usable. After that, SPI interrupts go to a hook if one is set and otherwise to the HAL,
 * while DMA interrupts go straight to the HAL.
 */
#include "panelfw/Core/spi.h"

#include "panelfw/Core/os.h"
#include "panelfw/Core/port_pins.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/platform_halt.h"

namespace {

struct PanelPins {
    uint8_t clkPort, clkPin, dataPort, dataPin, alternate;
    PortLine cs, dc, reset;
};
// One row of fixed wiring for a panel: controller, resource claim, clock register, pins, DMA
// channel and request, and the two interrupt lines.
struct PanelSpi {
    SPI_TypeDef* instance;
    uint32_t claimId;
    uintptr_t clockWord;
    PanelPins pins;
    uint32_t dmaChannel, dmaRequest;
    IRQn_Type dmaLine, spiLine;
};
const PanelSpi kPanels[2] = {
    {SPI1, 36, kRccBase + 0x0700, {kPortC, 1, kPortH, 13, 2, kLinePanel0Cs, kLinePanel0Dc, kLinePanel0Reset}, 3, 37, 66, 112},
    {SPI2, 37, kRccBase + 0x0704, {kPortC, 2, kPortA, 11, 1, kLinePanel1Cs, kLinePanel1Dc, kLinePanel1Reset}, 4, 43, 67, 139},
};
// Pin of each line (port, pin), as the writers know them.
const uint8_t kLinePin[kLineCount][2] = {
    {kPortH, 12}, {kPortF, 11}, {kPortF, 8}, {kPortA, 14}, {kPortF, 3}, {kPortC, 9}, {kPortH, 4}, {kPortC, 10},
};

SPI_HandleTypeDef s_Spi[2];
DMA_HandleTypeDef s_Dma[2];
// s_Lock starts available and s_Done starts empty, so a wait on s_Done blocks until something
// gives it.
SemaphoreHandle_t s_Lock[2];
SemaphoreHandle_t s_Done[2];
void (*s_Hook[2])(uint32_t);

constexpr uintptr_t kBootModeWord = 0x44230000;
constexpr uint32_t kSecureAttributes = 0x2F00002F;

void OutputLine(PortLine line, uint32_t pull, uint32_t startHigh)
{
    // The level is set before the pin becomes an output, so chip select and reset don't pulse low
    // while being configured.
    if (startHigh)
        Port_WriteLine(line, 1);
    const GPIO_InitTypeDef init = {static_cast<uint16_t>(1u << kLinePin[line][1]), GPIO_MODE_OUTPUT_PP, pull,
                                   GPIO_SPEED_FREQ_HIGH, 0};
    Port_InitPin(kLinePin[line][0], &init);
}

// The controller's low-level set-up: claim, clock, pins, DMA, interrupts.
void LowLevelInit(uint32_t panel)
{
    const PanelSpi& p = kPanels[panel];
    ResMgr_Request(2, p.claimId);
    HAL_RCC_EnableClock(p.clockWord, 0x2u);
    const GPIO_InitTypeDef clk = {static_cast<uint16_t>(1u << p.pins.clkPin), GPIO_MODE_AF_PP, GPIO_NOPULL,
                                  GPIO_SPEED_FREQ_VERY_HIGH, p.pins.alternate};
    Port_InitPin(p.pins.clkPort, &clk);
    const GPIO_InitTypeDef data = {static_cast<uint16_t>(1u << p.pins.dataPin), GPIO_MODE_AF_PP, GPIO_NOPULL,
                                   GPIO_SPEED_FREQ_VERY_HIGH, p.pins.alternate};
    Port_InitPin(p.pins.dataPort, &data);
    OutputLine(p.pins.cs, GPIO_PULLUP, 1);
    OutputLine(p.pins.dc, GPIO_NOPULL, 0);
    OutputLine(p.pins.reset, GPIO_NOPULL, 1);

    DMA_HandleTypeDef* d = &s_Dma[panel];
    d->Channel = p.dmaChannel;
    d->Request = p.dmaRequest;
    // Only the low four bits count; the values 3 and 12 select the attributes above, and others
    // use 0.
    const uint32_t boot = Reg_Read32(kBootModeWord) & 0xF;
    d->Attributes = (boot == 3 || boot == 12) ? kSecureAttributes : 0;
    if (HAL_DMA_Init(d) != HAL_OK)
        Platform_Halt("Spi_InitPanels: DMA");
    // Ties the two handles together so the HAL's SPI code can find its transmit channel. Both are
    // static because the HAL keeps the pointers.
    __HAL_LINKDMA(&s_Spi[panel], hdmatx, *d);
    NVIC_SetPriority(p.dmaLine, 5);
    NVIC_EnableIRQ(p.dmaLine);
    NVIC_SetPriority(p.spiLine, 5);
    NVIC_EnableIRQ(p.spiLine);
}

// Creates the semaphores before LowLevelInit enables the interrupt lines. The clock and pins are
// then ready when HAL_SPI_Init writes to the controller's registers.
HAL_StatusTypeDef InitPanel(uint32_t panel)
{
    OS_SemCreate(&s_Lock[panel], 1);
    OS_SemCreate(&s_Done[panel], 0);
    SPI_HandleTypeDef* h = &s_Spi[panel];
    h->Instance = kPanels[panel].instance;
    h->Init.Mode = 1;       // master
    h->Init.Direction = 1;  // transmit only
    h->Init.DataSize = 8;
    h->Init.CLKPolarity = 0;
    h->Init.CLKPhase = 0;
    h->Init.NSS = 0;        // software
    h->Init.BaudRatePrescaler = 2;
    LowLevelInit(panel);
    return HAL_SPI_Init(h);
}

// A hook replaces the HAL handler rather than running ahead of it, so it has to deal with the
// interrupt source itself.
void SpiIrq(uint32_t panel)
{
    if (s_Hook[panel])
        s_Hook[panel](panel);
    else
        HAL_SPI_IRQHandler(&s_Spi[panel]);
}

}  // namespace

int32_t Spi_InitPanels(void)
{
    const HAL_StatusTypeDef st = InitPanel(0);
    if (st != HAL_OK)
        return st;
    return InitPanel(1);
}

SPI_HandleTypeDef* Spi_Handle(uint32_t panel)
{
    return panel < 2 ? &s_Spi[panel] : nullptr;
}

// Null for a panel above 1, and also before Spi_InitPanels has created the semaphore.
SemaphoreHandle_t Spi_Lock(uint32_t panel)
{
    return panel < 2 ? s_Lock[panel] : nullptr;
}

SemaphoreHandle_t Spi_DmaDone(uint32_t panel)
{
    return panel < 2 ? s_Done[panel] : nullptr;
}

// A null hook brings back the HAL handler. Panel numbers above 1 are ignored.
void Spi_SetIrqHook(uint32_t panel, void (*hook)(uint32_t panel))
{
    if (panel < 2)
        s_Hook[panel] = hook;
}

// Not affected by the hook, which covers the SPI line only.
void SpiDma0_IrqHandler(void)
{
    HAL_DMA_IRQHandler(&s_Dma[0]);
}

void SpiDma1_IrqHandler(void)
{
    HAL_DMA_IRQHandler(&s_Dma[1]);
}

void Spi0_IrqHandler(void)
{
    SpiIrq(0);
}

void Spi1_IrqHandler(void)
{
    SpiIrq(1);
}
