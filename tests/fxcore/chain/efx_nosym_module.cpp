// Test module without a package getter.
extern "C" __attribute__((visibility("default"))) int NotTheGetter(int x)
{
    return x + 1;
}
