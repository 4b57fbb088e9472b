#pragma once
// Tests and benchmarks only: the scalar path of the convolution, which the
// vector path must match sample for sample.
#include "fxcore/models/ir_conv.h"

void IrConv_ProcessScalar(IrConvState* state, const float* in, float* out);
void IrConv_Fft128Scalar(float* re, float* im);
// 1 when IrConv_Process runs on four-wide vectors in this build.
int IrConv_HasVectors(void);
