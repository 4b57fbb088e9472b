#pragma once
// Diagnostic thread body that nothing starts: after 1 s installs a test chain
// in units 0, 1 and 2, then sleeps for ever.
void* Diag_InstallTestChain(void* arg);
