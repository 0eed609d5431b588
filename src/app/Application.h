#pragma once

namespace vazu {

// Runs the launcher: the tray application with its windows, hot key and
// D-Bus object. A second start of the same user's launcher only asks the
// running one to toggle its window. Returns the exit status.
int runApplication(int argc, char **argv);

} // namespace vazu
