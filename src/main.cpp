#include <cstdio>

// The launcher's entry point. Until the tray application is in place, it only
// says what it is.
int main(int, char **)
{
    std::puts("Zendarlowe Vazu: a desktop command launcher.");
    return 0;
}
