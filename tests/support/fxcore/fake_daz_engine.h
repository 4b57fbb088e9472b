#pragma once
// Stand-in for the DAZ amp and head engines: records loads and prewarms; the
// model passes its input plus a constant offset.
#include <string>

struct FakeDazEngine {
    int loads[2] = {0, 0};    // [0] amp, [1] head
    int loadInst = -9;
    std::string loadPath;
    bool failLoad = false;
    int prewarms[2] = {0, 0};
    float offset = 0.0f;      // added to every output sample
    float scale = 1.0f;       // output = scale·input + offset
};
extern FakeDazEngine g_FakeDaz;
