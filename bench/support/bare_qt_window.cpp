// The start-up bench's baseline: the smallest Qt Widgets program that shows a window. It prints
// "ready" once its window is exposed, as the bench's client child does at its first question.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/resource.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {
bool g_trace = false;
void trace(const char* what) {
    if (!g_trace) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);  // minor page faults so far, as the client's trace prints them
    std::fprintf(stderr, "trace %lld %ld %s\n", static_cast<long long>(ns), ru.ru_minflt, what);
}
}  // namespace

int main(int argc, char** argv) {
    g_trace = argc >= 2 && std::strcmp(argv[1], "--trace") == 0;
    trace("main-entered");
    QApplication app(argc, argv);
    trace("application-made");
    QWidget w;
    w.resize(1366, 768);
    w.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (w.windowHandle() && w.windowHandle()->isExposed()) {
            trace("window-exposed");
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            _exit(0);
        }
    });
    poll.start(1);
    return app.exec();
}
