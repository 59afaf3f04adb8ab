#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickWindow>

// The panel tests render offscreen with the software renderer: no display, no GPU.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
