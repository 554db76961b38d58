// main() of the GUI tests: one QApplication on the offscreen platform for all the cases.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "window/wren_app.h"

int main(int argc, char** argv) {
    // The tests draw real widgets; they need no display and must not depend on one.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    wren::CwrenApp::Describe();
    wren::CwrenApp::SetIcon();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
