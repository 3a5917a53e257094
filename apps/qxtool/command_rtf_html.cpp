// qxtool-gui rtf html: what the Qt adapter of the views makes of an RTF file, as HTML.
#include "command.h"
#include "rtf_file.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <iostream>

#include "platform/system/environment.h"
#include "richtext/qt/rtf_text_document.h"

namespace {

int runHtml(const std::string& file) {
    qx::rtf::TRtfReadResult r;
    std::string bytes;
    if (!qxtool::ReadRtfFile(file, r, bytes)) return 1;
    // Fonts need a GUI application; no window is ever shown.
    qx::platform::SetEnvironmentDefault("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "qxtool";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QTextDocument doc;
    qx::rtf::ToTextDocument(r.document, &doc);
    std::cout << doc.toHtml().toStdString() << "\n";
    return 0;
}

qxtool::Registrar reg("rtf~html", [](CLI::App& root, const qxtool::Services&) {
    static std::string file;
    auto* html = qxtool::group(root, "rtf", qxtool::kRtfGroup)
                     ->add_subcommand("html", "Print an RTF file as the rich-text views show it, as HTML");
    html->add_option("FILE", file, "RTF file")->required();
    html->callback([] { qxtool::setExitCode(runHtml(file)); });
});

}  // namespace
