#include "app/client/LauncherClient.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The whole program, beside this one.
std::string programPath()
{
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return VAZU_PROGRAM_NAME;
    std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + VAZU_PROGRAM_NAME;
}

} // namespace

// `vazu`: `toggle` and the subcommands that the running launcher answers
// are done here; everything else goes on in the whole program, which
// replaces this one in the same process (same id, same arguments).
int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "toggle") == 0)
        return vazu::runToggleCommand();
    vazu::runSubcommandThroughLauncher(argc, argv);
    const std::string program = programPath();
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "vazu: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
