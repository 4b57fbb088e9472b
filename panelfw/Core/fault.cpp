// The core's fault handlers: faults stop here for good; NMI and the debug
// monitor return at once.
extern "C" {

[[noreturn]] static void Forever(void)
{
    for (;;) {
    }
}

void HardFault_Handler(void) { Forever(); }
void MemManage_Handler(void) { Forever(); }
void BusFault_Handler(void) { Forever(); }
void UsageFault_Handler(void) { Forever(); }
void SecureFault_Handler(void) { Forever(); }
void NMI_Handler(void) {}
void DebugMon_Handler(void) {}

}  // extern "C"
