#pragma once
// The one QApplication of a test program, on Qt's offscreen platform so that widget tests run
// without a display. Built on the first call (the platform choice is forced before that, whatever
// the environment says) and kept until the process ends, as Qt wants its application object to
// outlive every widget. Header only: programs that use it link Qt Widgets themselves.

#include <QApplication>
#include <QByteArray>

namespace testsupport {

inline QApplication& offscreenApp() {
    static QApplication* pApp = [] {
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
        static int argc = 1;
        static char szName[] = "vorn-tests";
        static char* argv[] = {szName, nullptr};
        return new QApplication(argc, argv);
    }();
    return *pApp;
}

}  // namespace testsupport
