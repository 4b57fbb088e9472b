#pragma once
// The cloud client's wait between attempts.

// After attempt n (from 1): 2^(n-1) s plus a random 0 to 999 ms, on the clock seam.
void CloudRetry_Wait(int attempt);
