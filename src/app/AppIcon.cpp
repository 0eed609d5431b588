#include "app/AppIcon.h"

#include <QColor>
#include <QPainter>

namespace vazu {

namespace {

constexpr int gridSize = 64;
const QColor boltColor(250, 200, 40);

} // namespace

QPainterPath appIconPath()
{
    QPainterPath bolt;
    bolt.moveTo(38, 4);
    bolt.lineTo(12, 36);
    bolt.lineTo(30, 36);
    bolt.lineTo(24, 60);
    bolt.lineTo(52, 26);
    bolt.lineTo(34, 26);
    bolt.closeSubpath();
    return bolt;
}

QImage renderAppIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(double(size) / gridSize, double(size) / gridSize);
    painter.fillPath(appIconPath(), boltColor);
    painter.end();
    return image;
}

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(renderAppIcon(size)));
    return icon;
}

QByteArray appIconSvg()
{
    const QPainterPath path = appIconPath();
    QByteArray d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QByteArray point = QByteArray::number(element.x) + ' ' + QByteArray::number(element.y);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            if (!d.isEmpty())
                d += "Z ";
            d += "M" + point + ' ';
            break;
        case QPainterPath::LineToElement:
            d += "L" + point + ' ';
            break;
        case QPainterPath::CurveToElement:
            d += "C" + point + ' ';
            break;
        case QPainterPath::CurveToDataElement:
            d += point + ' ';
            break;
        }
    }
    d += "Z";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
           + QByteArray::number(gridSize) + "\" height=\"" + QByteArray::number(gridSize) + "\" viewBox=\"0 0 "
           + QByteArray::number(gridSize) + ' ' + QByteArray::number(gridSize) + "\">\n  <path fill=\""
           + boltColor.name().toLatin1() + "\" d=\"" + d + "\"/>\n</svg>\n";
}

} // namespace vazu
