#pragma once

// One row of the closing table that `./vazu.sh bench` prints: a figure, the
// peer it is compared with in the same run, the ratio (or the value) found,
// the target and whether it is met. Each benchmark calls `reportFigure` where
// it computes a figure; the rows go to the file named by VAZU_BENCH_TABLE
// (tab-separated, appended), and nowhere when it is unset.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vazu::benchsupport {

inline void reportFigure(const std::string &figure, const std::string &peer, double value, const std::string &target,
                         bool met)
{
    const char *path = std::getenv("VAZU_BENCH_TABLE");
    if (!path || !*path)
        return;
    if (std::FILE *file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\t%s\t%.3f\t%s\t%s\n", figure.c_str(), peer.c_str(), value, target.c_str(),
                     met ? "met" : "not met");
        std::fclose(file);
    }
}

} // namespace vazu::benchsupport
