#include "TForm1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The title of the error message boxes.
    QApplication::setApplicationName(QStringLiteral("Trelvane"));
    TForm1 Form1;
    Form1.show();
    return app.exec();
}
