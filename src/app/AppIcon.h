#pragma once

// The application's icon: one drawing (a lightning bolt), used by the tray,
// the windows and the installed hicolor icons, so no icon theme is needed.
//
//     trayIcon->setIcon(appIcon());
//     renderAppIcon(48).save("48x48/apps/com.zendarlowe.Vazu.png");
//     file.write(appIconSvg());
//
// The drawing is made on a 64 by 64 grid; renderAppIcon() scales it to any
// square size and appIconSvg() writes the same path as scalable SVG. Needs a
// QGuiApplication (any platform, offscreen too).

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QPainterPath>

namespace vazu {

QPainterPath appIconPath();
QImage renderAppIcon(int size);
QIcon appIcon();
QByteArray appIconSvg();

} // namespace vazu
