// Writes the application's hicolor icons into a folder at build time:
// scalable/apps/<id>.svg and <N>x<N>/apps/<id>.png, all from the drawing
// the tray shows (app/AppIcon.h).
//
//     vazu_write_icons OUTPUT_FOLDER

#include "app/AppIcon.h"
#include "platform/BuildConfig.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString root = QFile::decodeName(argv[1]);
    const QString name = QString::fromLatin1(vazu::platform::buildconfig::appId);
    const QString svgFolder = root + "/scalable/apps";
    QFile svg(svgFolder + '/' + name + ".svg");
    if (!QDir().mkpath(svgFolder) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || svg.write(vazu::appIconSvg()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        const QString file = folder + '/' + name + ".png";
        if (!QDir().mkpath(folder) || !vazu::renderAppIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
