#include "app/Application.h"
#include "app/CommandLine.h"

// The launcher's entry point: the command-line actions, else the
// application itself.
int main(int argc, char **argv)
{
    const int status = vazu::runCommandLine(argc, argv);
    if (status != vazu::NoSubcommand)
        return status;
    return vazu::runApplication(argc, argv);
}
