// Saves the screen of the X display in DISPLAY as a PNG: what a person in front of it would
// see, whichever program drew it. Given a width and a height, only that much from the screen's
// top-left corner is kept.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: screengrab FILE.png [WIDTH HEIGHT]\n");
        return 2;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    const int width = argc == 4 ? std::atoi(argv[2]) : -1;
    const int height = argc == 4 ? std::atoi(argv[3]) : -1;
    const QPixmap shot = screen ? screen->grabWindow(0, 0, 0, width, height) : QPixmap();
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "screengrab: cannot grab the screen into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
