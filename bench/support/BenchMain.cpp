#include "support/TestEnvironment.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <csignal>

// Benchmarks run in the same private HOME as the tests, with a QApplication
// so that Qt objects work.
int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    vazu::test::TestEnvironment::install();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Zendarlowe-Vazu");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
