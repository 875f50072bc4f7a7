// gtest main for tests that need a Qt application object and its event loop.
#include <gtest/gtest.h>

#ifdef LUMORA_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

#include "bridge_api/httpclient.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TestApp app(argc, argv);
    HttpClient::globalInit();
    return RUN_ALL_TESTS();
}
