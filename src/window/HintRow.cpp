/*
 * Paints a row of short texts from the left, keeping as many from the front as the width allows.
 * paintEvent and shownText both take their count from fittingCount, which compares lineWidth with
 * the space, so the picture and the reported text agree. The widths rest on the widget's own font,
 * set in the constructor.
 */
#include "window/HintRow.h"

#include <QPainter>

#include <cmath>

namespace vazu {

namespace {
const QString dot = QStringLiteral("\u00B7");
}

HintRow::HintRow(const QStringList &hints, QWidget *parent) : QWidget(parent), hints_(hints)
{
    QFont small = font();
    small.setPixelSize(pixelSize);
    setFont(small);
    // Ignored lets a layout disregard the width hint, so a long row cannot widen its window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

int HintRow::lineWidth(int count) const
{
    const QFontMetricsF metrics(font());
    qreal width = 0;
    for (int i = 0; i < count; ++i) {
        // A gap is the dot with 16 on both sides: three hints add two gaps, 64 plus two dot
        // widths.
        if (i > 0)
            width += 2 * spacing + metrics.horizontalAdvance(dot);
        width += metrics.horizontalAdvance(hints_[i]);
    }
    // Rounded up, so a row given exactly its sizeHint still fits every hint.
    return static_cast<int>(std::ceil(width));
}

int HintRow::fittingCount(int width) const
{
    int count = static_cast<int>(hints_.size());
    // Ends at 0 when even the first hint is too wide; nothing is painted then.
    while (count > 0 && lineWidth(count) > width)
        --count;
    return count;
}

QString HintRow::shownText() const
{
    const int count = fittingCount(contentsRect().width());
    return hints_.mid(0, count).join(QStringLiteral(" ") + dot + QStringLiteral(" "));
}

QSize HintRow::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return QSize(lineWidth(static_cast<int>(hints_.size())) + margins.left() + margins.right(),
                 fontMetrics().height() + margins.top() + margins.bottom());
}

QSize HintRow::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void HintRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The placeholder colour is the palette's secondary text, already muted.
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QRect area = contentsRect();
    const QFontMetricsF metrics(font());
    const int count = fittingCount(area.width());
    qreal x = area.left();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            x += spacing;
            painter.drawText(QPointF(x, area.top() + metrics.ascent()), dot);
            x += metrics.horizontalAdvance(dot) + spacing;
        }
        painter.drawText(QPointF(x, area.top() + metrics.ascent()), hints_[i]);
        x += metrics.horizontalAdvance(hints_[i]);
    }
}

} // namespace vazu
