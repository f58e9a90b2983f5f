// tandivo: the emulator's window.
#include "app.h"

int main(int argc, char **argv)
{
    CTandivoApp app(argc, argv);
    if (!app.InitInstance())
        return app.ExitInstance();
    return app.Run();
}
