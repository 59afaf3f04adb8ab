#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickWindow>

// The panel tests render offscreen with the software renderer: no display, no GPU. Desktop
// settings live in GSettings' memory backend, away from the user's own.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("GSETTINGS_BACKEND", "memory");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
