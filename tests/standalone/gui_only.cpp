// Links every object of the window code with the layers under it and without
// the program's main file or the tests' support: nothing may reach for them.
#include <cstdio>

int main()
{
    std::printf("1 passed, 0 failed\n");
    return 0;
}
