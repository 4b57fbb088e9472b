// r382sim_wavcheck FILE: tells whether the simulated codec can play FILE into
// the guitar input. Exit status 0 when it can; otherwise prints the reason and
// exits with 2.
#include "platform/codec/sim_wav.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: r382sim_wavcheck FILE.wav\n");
        return 2;
    }
    SimWavIn in;
    char why[200];
    if (SimWav_Open(&in, argv[1], why, sizeof why) != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], why);
        return 2;
    }
    SimWav_Close(&in);
    return 0;
}
