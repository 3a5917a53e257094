// The start-up bench's baseline: the smallest Qt Widgets program that shows a window with a text
// (the first argument) in it, at the size the client's window takes.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.resize(1366, 768);
    auto* layout = new QVBoxLayout(&w);
    auto* text = new QLabel(argc > 1 ? QString::fromUtf8(argv[1]) : QString());
    text->setWordWrap(true);
    layout->addWidget(text, 0, Qt::AlignTop);
    w.show();
    return app.exec();
}
