// The images' main: the tests run before any task, their result ends qemu.
#include <gtest/gtest.h>

int main(void)
{
    return fxtest::RunAll();
}
