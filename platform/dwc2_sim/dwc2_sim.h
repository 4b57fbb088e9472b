#pragma once
// A register model of the panel's DWC2 USB controller in device mode with
// its internal DMA, and its bus side (what a computer on the cable sees).
// Reached through Reg_Read32/Reg_Write32 at 0x48300000 (and the system
// configuration word 0x44232800); the controller's clocks come from the
// board's RCC model.
#include <cstdint>
#include <string>
#include <vector>

struct Dwc2Write {
    uintptr_t address;
    uint32_t value;
};

enum Dwc2Handshake { kDwc2Ack, kDwc2Nak, kDwc2Stall, kDwc2NoReply, kDwc2Error };

// Adds the register windows (after each kernel start) and resets the model.
void Dwc2Sim_Attach(void);
void Dwc2Sim_Reset(void);

// Write trace of the controller window, the USB clock words and SYSCFG.
void Dwc2Sim_TraceStart(void);
std::vector<Dwc2Write> Dwc2Sim_TraceTake(void);
// Model errors (DMA outside the arena, FIFO plan, refused access...).
std::vector<std::string> Dwc2Sim_Errors(void);
// "Stuck": AHBIDL never set and flushes never finish.
void Dwc2Sim_SetStuck(bool stuck);
uint32_t Dwc2Sim_Peek(uint32_t offset);  // the stored word, no side effects

// Bus side. Speeds: 1 full, 2 high.
bool Dwc2Sim_SoftDisconnected(void);
void Dwc2Sim_BusSession(bool valid);
void Dwc2Sim_BusReset(uint32_t speed);
void Dwc2Sim_BusSuspend(bool suspend);
// A (micro)frame starts: end-of-frame checks of the one before, SOF.
void Dwc2Sim_BusFrame(void);
uint32_t Dwc2Sim_Frame(void);
Dwc2Handshake Dwc2Sim_BusSetup(const uint8_t setup[8]);
Dwc2Handshake Dwc2Sim_BusOut(uint32_t ep, const uint8_t* data, uint32_t length, bool statusStage);
// IN token; on ACK *length bytes were sent.
Dwc2Handshake Dwc2Sim_BusIn(uint32_t ep, uint8_t* data, uint32_t room, uint32_t* length);
