#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/client/LauncherClient.h"

#include <cstring>

// The whole program (`vazu-app`, which `vazu` becomes when it cannot do
// the work alone): the command-line actions, else the application itself.
int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "toggle") == 0)
        return vazu::runToggleCommand();
    const int status = vazu::runCommandLine(argc, argv);
    if (status != vazu::NoSubcommand)
        return status;
    return vazu::runApplication(argc, argv);
}
