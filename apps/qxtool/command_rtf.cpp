// qxtool rtf: the plain text of RTF files and the enciphered value of written answers (the HTML the
// views make of one is qxtool-gui's, command_rtf_html.cpp).
#include "command.h"
#include "rtf_file.h"

#include <iostream>
#include <memory>

#include "files/answers/rich_text_value.h"
#include "files/crypto/encrypt_factory.h"
#include "richtext/core/rtf_reader.h"

namespace {

// The meaning of text depends on decode: the plain answer when it is false, the enciphered value
// when it is true.
struct RtfArgs {
    std::string file, key, text;
    bool decode = false;
};

// Prints no message of its own when ReadRtfFile fails; it just returns 1. The raw bytes are an
// output that call requires and are not used here.
int runText(const RtfArgs& a) {
    qx::rtf::TRtfReadResult r;
    std::string bytes;
    if (!qxtool::ReadRtfFile(a.file, r, bytes)) return 1;
    std::cout << qx::rtf::PlainText(r.document) << "\n";
    return 0;
}

// Encoding turns the text into a document and enciphers that under the key; decoding goes the
// other way and prints the document's plain text. The same key has to be given for both
// directions.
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
    // A result that is not ok but carries no error text is not treated as a failure: the plain
    // text of doc is printed and the exit code is 0.
    if (!r.ok && !r.error.empty()) {
        std::cerr << "error: " << r.error << "\n";
        return 1;
    }
    std::cout << qx::rtf::PlainText(doc) << "\n";
    return 0;
}

qxtool::Registrar reg("rtf", [](CLI::App& root, const qxtool::Services&) {
    auto args = std::make_shared<RtfArgs>();
    // The html command asks for its parent with the same call and the same constant, so the name
    // and constant must stay equal in both places.
    auto* rtf = qxtool::group(root, "rtf", qxtool::kRtfGroup);

    auto* text = rtf->add_subcommand("text", "Print the plain text (UTF-8) of an RTF file");
    text->add_option("FILE", args->file, "RTF file")->required();
    text->callback([args] { qxtool::setExitCode(runText(*args)); });

    // html: command_rtf_html.cpp, in qxtool-gui.
    auto* value = rtf->add_subcommand(
        "value", "Print the enciphered answer value of TEXT, or with --decode the text of a value");
    value->add_option("--key", args->key, "Admission number (the cipher key)")->required();
    value->add_flag("--decode", args->decode, "TEXT is a value: print its plain text");
    value->add_option("TEXT", args->text, "Answer text (lines become paragraphs), or the value")->required();
    value->callback([args] { qxtool::setExitCode(runValue(*args)); });
});

}  // namespace
