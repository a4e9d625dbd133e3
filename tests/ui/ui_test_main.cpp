// The window tests run without a screen. The platform is chosen here, before the application
// exists, because the test discovery at build time runs this binary outside the test
// environment.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trelvane"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
