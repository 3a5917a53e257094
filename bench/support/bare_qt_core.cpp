// The tool bench's baseline for a start: the smallest C++ program linked to Qt Core that does
// something (it makes its application object and prints Qt's version).
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("%s\n", qVersion());
    return 0;
}
