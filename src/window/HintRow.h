#pragma once

#include <QStringList>
#include <QWidget>

namespace vazu {

// The classic launcher's row of key hints: the hints on one line, 16 apart
// with a middle dot between each two, leading-aligned, 11 px in the
// secondary (placeholder) colour. It never wraps: where the row is too narrow for
// them all, the hints that do not fit are left out from the end, whole and
// with their dot, so no dot is left dangling. It asks for no width of its
// own (the window's width is the output's business) and one line of height.
class HintRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 16;
    static constexpr int pixelSize = 11;

    explicit HintRow(const QStringList &hints, QWidget *parent = nullptr);

    const QStringList &hints() const { return hints_; }
    // How many hints fit in `width` pixels of text (all of them, or fewer).
    int fittingCount(int width) const;
    // The hints shown at the current width, dots included.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int lineWidth(int count) const;

    QStringList hints_;
};

} // namespace vazu
