#pragma once

// The window benchmarks' memory figures: resident memory of this process.

#include <fstream>

#include <unistd.h>

namespace vazu::benchsupport {

// Resident memory of this process, in MB.
inline double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

} // namespace vazu::benchsupport
