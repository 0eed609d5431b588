#include "app/AuxiliaryWindows.h"

#include <gtest/gtest.h>

using namespace vazu;

namespace {

// The frames' sizes, and the content's minimum winning over a smaller one:
// a view must never be clipped. The settings window goes as small as its
// content allows (small screens).
TEST(AuxiliaryWindowsTest, FramesNeverGoBelowTheirContentsMinimum)
{
    struct Case {
        AuxiliaryWindows::Kind kind;
        QSize contentMinimum; // empty: no minimum of its own
        QSize minimum;
        QSize size;
    };
    const Case cases[] = {
        {AuxiliaryWindows::Kind::Settings, {}, {0, 0}, {720, 480}},
        {AuxiliaryWindows::Kind::Settings, {621, 360}, {621, 360}, {720, 480}},
        {AuxiliaryWindows::Kind::Settings, {720, 480}, {720, 480}, {720, 480}},
        {AuxiliaryWindows::Kind::Help, {680, 400}, {680, 400}, {720, 480}},
        {AuxiliaryWindows::Kind::Help, {800, 500}, {800, 500}, {800, 500}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.contentMinimum.width() << "x"
                                        << c.contentMinimum.height());
        AuxiliaryWindows windows;
        windows.setContentFactory(c.kind, [&c] {
            auto *content = new QWidget;
            if (!c.contentMinimum.isEmpty())
                content->setMinimumSize(c.contentMinimum);
            return content;
        });
        QWidget *window = windows.open(c.kind, nullptr);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->minimumSize(), c.minimum);
        EXPECT_EQ(window->size(), c.size);
        window->resize(100, 100);
        EXPECT_EQ(window->size(), c.minimum.expandedTo(QSize(100, 100)));
    }
}

// The about window is exactly its content's size: no strip without the
// content's background beside or below it.
TEST(AuxiliaryWindowsTest, AboutIsItsContentsOwnSize)
{
    AuxiliaryWindows windows;
    windows.setContentFactory(AuxiliaryWindows::Kind::About, [] {
        auto *content = new QWidget;
        content->setFixedSize(320, 300);
        return content;
    });
    QWidget *window = windows.open(AuxiliaryWindows::Kind::About, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(320, 300));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
}

} // namespace
