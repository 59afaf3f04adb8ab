#include <QCoreApplication>

#include <gtest/gtest.h>

// The Qt client needs an application object and its event loop on the main thread.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
