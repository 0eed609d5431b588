// The peer of the start-up figure: the least a Qt widgets program does to
// show one window. It runs until it is told to stop.

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(600, 56);
    window.show();
    return app.exec();
}
