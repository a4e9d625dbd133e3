#include "MainWindow.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// GNU style, as trelvane-batch's, so that help2man makes the manual page from it.
constexpr const char *kHelpText =
    "Usage: trelvane [options] [WORLD]\n"
    "Opens the Trelvane window: a simulation of trail formation in which agents walk between\n"
    "ten home sites and a center, lay marks on the way home and follow the marks they smell.\n"
    "With WORLD, a world saved from the window or by trelvane-batch --save (a .trelvane file),\n"
    "the window goes on with that world; without, it starts with a new world.\n"
    "\n"
    "Options:\n"
    "  --help                      print this help and exit\n"
    "  --version                   print the version and exit\n"
    "\n"
    "Qt's own options, such as -platform NAME or -style NAME, are passed on to Qt; any\n"
    "argument after WORLD is ignored.\n";

// Answers --help and --version, if asked, before QApplication exists: they must work without a
// display (help2man runs the program at build time). Returns whether it answered.
bool answeredInformationRequest(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelpText, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("trelvane " TRELVANE_VERSION "\n", stdout);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (answeredInformationRequest(argc, argv))
        return 0;
    // A save past the file size limit would otherwise kill the window without a word; ignored,
    // the write fails with EFBIG, and the save is reported as failed like one on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    // The title of the error message boxes.
    QApplication::setApplicationName(QStringLiteral("Trelvane"));
    // Lets a desktop match the window to its installed entry, and so to its icon (on Wayland the
    // window's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.trelvane.Trelvane"));
    MainWindow window;
    window.show();
    // QApplication took its own options out of argv; the first argument left is the world.
    if (argc > 1)
        window.openAtStart(QString::fromLocal8Bit(argv[1]));
    return app.exec();
}
