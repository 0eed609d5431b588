#include "platform/WindowPlacement.h"

#include <gtest/gtest.h>

using vazu::platform::initialWindowFrame;

namespace {

struct PlacementCase {
    const char *name;
    QRectF visible;
    qreal width;
    qreal height;
    QRectF expected;
};

class InitialWindowFrame : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(InitialWindowFrame, PlacesTheWindow)
{
    const PlacementCase &c = GetParam();
    EXPECT_EQ(initialWindowFrame(c.visible, c.width, c.height), c.expected) << c.name;
}

// Qt's y axis points down: "a quarter below the top" is top + H/4 - h/2.
INSTANTIATE_TEST_SUITE_P(Cases, InitialWindowFrame,
                         ::testing::Values(
                             // Centre a quarter down, horizontally centred.
                             PlacementCase{"lite on 1280x800", {0, 0, 1280, 800}, 600, 56, {340, 172, 600, 56}},
                             PlacementCase{"classic on 1280x800", {0, 0, 1280, 800}, 600, 140, {340, 130, 600, 140}},
                             // A tall window would poke above the top margin: 40 below the top.
                             PlacementCase{"tall window", {0, 0, 1280, 800}, 600, 500, {340, 40, 600, 500}},
                             // Height 300 with a 280 window: the bottom rule wins (20 above the
                             // bottom) although the top is then less than 40 below the top.
                             PlacementCase{"short screen", {0, 0, 1280, 300}, 600, 280, {340, 0, 600, 280}},
                             // A screen narrower than the window keeps 20 on the left.
                             PlacementCase{"narrow screen", {0, 0, 500, 800}, 600, 56, {20, 172, 600, 56}},
                             // A second screen to the right and below, with a panel at its top.
                             PlacementCase{"offset screen", {1280, 100, 1920, 1000}, 600, 56, {1940, 322, 600, 56}}),
                         [](const ::testing::TestParamInfo<PlacementCase> &c) {
                             std::string name = c.param.name;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
