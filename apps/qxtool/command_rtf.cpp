// qxtool rtf: the plain text and HTML of RTF files, and the enciphered value of written answers.
#include "command.h"

#include <filesystem>
#include <iostream>
#include <memory>

#include "base/durable_file.h"
#include "files/answers/rich_text_value.h"
#include "files/crypto/encrypt_factory.h"
#include "richtext/core/rtf_reader.h"

#if QX_HAVE_RICHTEXT_QT
#include <QGuiApplication>
#include <QTextDocument>

#include "richtext/qt/rtf_text_document.h"
#include "platform/system/environment.h"
#endif

namespace {

constexpr uintmax_t kMaxRtfFile = 64u << 20;

struct RtfArgs {
    std::string file, key, text;
    bool decode = false;
};

bool readRtf(const std::string& file, qx::rtf::TRtfReadResult& out, std::string& bytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    std::string error;
    if (ec) {
        std::cerr << "error: cannot read " << file << ": " << ec.message() << "\n";
        return false;
    }
    if (size > kMaxRtfFile) {
        std::cerr << "error: " << file << " is larger than 64 MB\n";
        return false;
    }
    if (!qx::ReadFileBytes(file, bytes, &error)) {
        std::cerr << "error: " << error << "\n";
        return false;
    }
    out = qx::rtf::ReadRtf(bytes);
    if (!out.ok) {
        std::cerr << "error: " << file << ": " << out.error << "\n";
        return false;
    }
    return true;
}

int runText(const RtfArgs& a) {
    qx::rtf::TRtfReadResult r;
    std::string bytes;
    if (!readRtf(a.file, r, bytes)) return 1;
    std::cout << qx::rtf::PlainText(r.document) << "\n";
    return 0;
}

int runHtml(const RtfArgs& a) {
#if QX_HAVE_RICHTEXT_QT
    qx::rtf::TRtfReadResult r;
    std::string bytes;
    if (!readRtf(a.file, r, bytes)) return 1;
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
#else
    std::cerr << "error: this qxtool was built without Qt; rtf html is not available\n";
    return 1;
#endif
}

int runValue(const RtfArgs& a) {
    qx::TEncryptFactory f;
    if (!a.decode) {
        const qx::TRichTextValueResult r =
            qx::RichTextValueEncode(qx::rtf::DocumentFromPlainText(a.text), a.key, &f);
        if (!r.ok) {
            std::cerr << "error: " << r.error << "\n";
            return 1;
        }
        std::cout << r.value << "\n";
        return 0;
    }
    qx::rtf::TRtfDocument doc;
    const qx::TRichTextValueResult r = qx::RichTextValueDecode(a.text, a.key, &f, doc);
    if (!r.ok && !r.error.empty()) {
        std::cerr << "error: " << r.error << "\n";
        return 1;
    }
    std::cout << qx::rtf::PlainText(doc) << "\n";
    return 0;
}

qxtool::Registrar reg("rtf", [](CLI::App& root, const qxtool::Services&) {
    auto args = std::make_shared<RtfArgs>();
    auto* rtf = root.add_subcommand("rtf", "Read RTF files and the enciphered value of written answers");
    rtf->require_subcommand(1);

    auto* text = rtf->add_subcommand("text", "Print the plain text (UTF-8) of an RTF file");
    text->add_option("FILE", args->file, "RTF file")->required();
    text->callback([args] { qxtool::setExitCode(runText(*args)); });

    auto* html = rtf->add_subcommand("html", "Print an RTF file as the rich-text views show it, as HTML");
    html->add_option("FILE", args->file, "RTF file")->required();
    html->callback([args] { qxtool::setExitCode(runHtml(*args)); });

    auto* value = rtf->add_subcommand(
        "value", "Print the enciphered answer value of TEXT, or with --decode the text of a value");
    value->add_option("--key", args->key, "Admission number (the cipher key)")->required();
    value->add_flag("--decode", args->decode, "TEXT is a value: print its plain text");
    value->add_option("TEXT", args->text, "Answer text (lines become paragraphs), or the value")->required();
    value->callback([args] { qxtool::setExitCode(runValue(*args)); });
});

}  // namespace
