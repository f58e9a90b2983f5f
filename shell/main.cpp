// tandivo: the emulator's window.
#include <cstdio>
#include <string>
#include <vector>

#include "app.h"
#include "atari.h"
#include "cmdline.h"

int main(int argc, char **argv)
{
    // Help and version need neither a display nor ROM files.
    switch (CMDLINE_Request(std::vector<std::string>(argv + 1, argv + argc))) {
    case CmdLineRequest::Help:
        std::printf("Usage: tandivo [options] [disk images]\n%s", Morvante_Usage().c_str());
        return 0;
    case CmdLineRequest::Version:
        std::printf("%s\n", Morvante_versionText);
        return 0;
    case CmdLineRequest::Run:
        break;
    }
    CTandivoApp app(argc, argv);
    if (!app.InitInstance())
        return app.ExitInstance();
    return app.Run();
}
