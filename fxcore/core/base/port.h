#pragma once
// The board's GPIO lines, one fixed table: nine outputs and six inputs, each a
// line of a chip found by its label, with its polarity.
//   out 0 GPIOD 2 (driven low at start-up)    out 5 GPIOD 14 return attenuator
//   out 1 GPIOB 1 output mute line            out 6 GPIOD 12 send 0 dB (active low)
//   out 2 GPIOE 9 Bluetooth controller enable out 7 GPIOB 12 output 0 dB (active low)
//   out 3 GPIOA 2 6.2 V rail enable           out 8 GPIOB 5 13 V rail enable
//   out 4 GPIOF 1 6.2 V rail switch
//   in 0..2 GPIOI 5, 0, 4 board id bits; in 3..5 GPIOB 6, GPIOC 0, GPIOZ 3 PCB model id bits (active low)

// Requests every line of the table from the chips under /dev; lines not found stay unrequested.
void Port_Init(void);
// Output 0..8: drives the line so it reads value through its polarity. Others are ignored.
void Port_Set(int line, int value);
// Input 0..5: 1 when the physical level equals the polarity, else 0. Others read 0.
int Port_Get(int line);
// Tests: releases every request.
void Port_Close(void);
