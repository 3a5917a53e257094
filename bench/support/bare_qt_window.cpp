// The start-up bench's baseline: the smallest Qt Widgets program that shows a window. It prints
// "ready" once its window is exposed, as the bench's client child does at its first question.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.resize(1366, 768);
    w.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (w.windowHandle() && w.windowHandle()->isExposed()) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            _exit(0);
        }
    });
    poll.start(1);
    return app.exec();
}
