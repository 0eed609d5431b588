#include "SettingsTestSupport.h"

#include "settings/PaneKit.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace vazu::settings {
namespace {

// A symbol that no icon theme has is drawn from the bundled drawing, at the
// size asked, in the colour asked where it has ink and clear elsewhere.
TEST(PaneKitTest, BundledSymbolIsDrawnInItsColour)
{
    const QColor blue(0, 0, 255);
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage image = symbolPixmap(QStringLiteral("document-edit"), 24, blue, ratio).toImage();
        ASSERT_EQ(image.size(), QSize(qRound(24 * ratio), qRound(24 * ratio)));
        int ink = 0;
        int clear = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255) {
                    ++ink;
                    EXPECT_EQ(pixel.rgb(), blue.rgb());
                } else if (pixel.alpha() == 0) {
                    ++clear;
                }
            }
        }
        EXPECT_GT(ink, image.width()) << "nothing drawn at ratio " << ratio;
        EXPECT_GT(clear, image.width()) << "no background left at ratio " << ratio;
    }
}

// Under an icon theme of full-colour icons (as Adwaita's are), a symbol in
// one colour keeps the bundled drawing's shape instead of becoming the
// theme icon's solid square; the theme still gives what we do not ship and
// a symbol drawn in its own colours.
TEST(PaneKitTest, AOneColourSymbolKeepsItsShapeUnderAFullColourTheme)
{
    QTemporaryDir themes;
    ASSERT_TRUE(themes.isValid());
    const QString theme = themes.filePath(QStringLiteral("fullcolour"));
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/apps")));
    QFile index(theme + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=fullcolour\nDirectories=apps\n\n"
                "[apps]\nSize=24\nMinSize=1\nMaxSize=512\nType=Scalable\n");
    index.close();
    QImage square(24, 24, QImage::Format_ARGB32);
    square.fill(QColor(255, 0, 0));
    for (const char *name : {"document-edit", "zz-theme-only"})
        ASSERT_TRUE(square.save(theme + QStringLiteral("/apps/%1.png").arg(QLatin1String(name))));

    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("fullcolour"));
    ASSERT_FALSE(QIcon::fromTheme(QStringLiteral("document-edit")).isNull());

    struct Case {
        const char *name;
        QColor color;
        bool shaped; // some of the square left clear
        QRgb inked;  // the colour of an inked pixel
    };
    const QColor blue(0, 0, 255);
    const Case cases[] = {
        {"document-edit", blue, true, blue.rgb()},
        {"zz-theme-only", blue, false, blue.rgb()},
        {"document-edit", QColor(), false, qRgb(255, 0, 0)},
    };
    int size = 21; // sizes of their own: the drawings are cached by size
    for (const Case &c : cases) {
        const QImage image = symbolPixmap(QLatin1String(c.name), ++size, c.color).toImage();
        int clear = 0;
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 0)
                    ++clear;
                else if (pixel.alpha() == 255 && pixel.rgb() == c.inked)
                    ++inked;
            }
        }
        EXPECT_EQ(clear > image.width(), c.shaped) << c.name << " in " << qPrintable(c.color.name());
        EXPECT_GT(inked, image.width()) << c.name << " in " << qPrintable(c.color.name());
    }
    QIcon::setThemeName(themeName);
    QIcon::setThemeSearchPaths(searchPaths);
}

// The generic row: a click anywhere on it (its label's own widgets too)
// runs the action once; the label, at least 8 of space and the chevron are
// 10 apart; the chevron is 10 pixels in the secondary colour at 60 %.
TEST(PaneKitTest, SettingsListRowIsOneButtonOverItsWholeArea)
{
    int runs = 0;
    QPushButton *inner = nullptr;
    SettingsListRow row([&runs] { ++runs; },
                        [&inner](QWidget *parent) {
                            auto *label = new QWidget(parent);
                            auto *line = new QHBoxLayout(label);
                            line->setContentsMargins(0, 0, 0, 0);
                            line->addWidget(makeLabel("Blocked words", 13, label));
                            inner = new QPushButton("inside", label);
                            line->addWidget(inner);
                            return label;
                        });
    row.resize(400, row.sizeHint().height());
    row.show();
    QCoreApplication::processEvents();
    ASSERT_NE(inner, nullptr);
    const QPoint onLabel = row.label()->geometry().center();
    const QPoint onInner = inner->mapTo(&row, inner->rect().center());
    const QPoint onSpace((row.label()->geometry().right() + row.chevron()->geometry().left()) / 2, row.height() / 2);
    const QPoint onChevron = row.chevron()->geometry().center();
    int expected = 0;
    for (const QPoint &at : {onLabel, onInner, onSpace, onChevron}) {
        QTest::mouseClick(&row, Qt::LeftButton, {}, at);
        EXPECT_EQ(runs, ++expected) << at.x() << "," << at.y();
    }
    row.setFocus();
    QTest::keyClick(&row, Qt::Key_Space);
    EXPECT_EQ(runs, ++expected);

    auto *layout = qobject_cast<QHBoxLayout *>(row.layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->spacing(), 10);
    // Squeezed to its minimum, the label and the chevron keep the flexible
    // space's 8 and the row's spacing between them.
    row.resize(row.minimumSizeHint());
    QCoreApplication::processEvents();
    EXPECT_GE(row.chevron()->geometry().left() - row.label()->geometry().right() - 1, 8 + 10);
    EXPECT_EQ(row.chevron()->pixmap().deviceIndependentSize().toSize(), QSize(10, 10));
    EXPECT_EQ(row.chevronColor().rgb(), Palette::secondaryText(&row).rgb());
    EXPECT_NEAR(row.chevronColor().alphaF(), Palette::secondaryText(&row).alphaF() * 0.6, 0.01);
}

} // namespace
} // namespace vazu::settings
