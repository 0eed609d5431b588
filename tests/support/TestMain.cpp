#include "support/TestEnvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <csignal>

// Every test executable starts here: a private HOME, then one QApplication
// (offscreen unless the script gave a display) so that Qt objects, timers and
// widgets work in any test.
int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    vazu::test::TestEnvironment::install();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Zendarlowe-Vazu");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
