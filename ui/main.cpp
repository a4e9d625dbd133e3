#include "MainWindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The title of the error message boxes.
    QApplication::setApplicationName(QStringLiteral("Trelvane"));
    MainWindow window;
    window.show();
    return app.exec();
}
