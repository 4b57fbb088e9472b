#pragma once
// The auxiliary UART at 0x40170000 (PD10, PD11): brought up with its DMA
// channels and interrupts; nothing sends or receives on it.
void AuxUart_Init(void);
