/*
 * Builds complete MHT messages in memory, so tests need no sample files. The picture is unpacked
 * from hex digits and then encoded as base64; the Chinese page body is converted from UTF-8 to GBK
 * before it is encoded too. The finished pieces are joined with MIME headers and boundary lines.
 * The second message is a plain literal whose body is already quoted-printable and uses none of
 * the helpers.
 */
#pragma once
// Small MHT pages made by the tests: a GBK page with a base64 picture (found by location and by
// cid) and a quoted-printable UTF-8 page.
#include <string>

#include "base/codepage.h"

namespace qxtest {

// A 2 x 1 PNG: a red pixel and a blue one.
inline std::string TinyPng() {
    static const char* hex =
        "89504e470d0a1a0a0000000d49484452000000020000000108020000007b40e8dd0000000d49444154789c63f8cf0004ff"
        "01070001ffe2239e590000000049454e44ae426082";
    std::string out;
    // Takes two digits at a time and stops at the terminator. Testing p[0] first means p[1] is not
    // read beyond the end, and an odd last digit would be dropped.
    for (const char* p = hex; p[0] && p[1]; p += 2)
        out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    return out;
}

inline std::string Base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Writing i + 2 < size instead of i < size - 2 avoids unsigned wrap-around for inputs shorter
    // than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        // The casts stop a negative char from spreading its sign bits over the other bytes of the
        // group.
        const unsigned v = static_cast<unsigned char>(in[i]) << 16 |
                           static_cast<unsigned char>(in[i + 1]) << 8 | static_cast<unsigned char>(in[i + 2]);
        // Three bytes make four symbols of 6 bits: 89 50 4e gives the indexes 34, 21, 1 and 14,
        // hence "iVBO". The first shift needs no mask because v has only 24 bits.
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    // One or two bytes may be left over. One gives two symbols and two '=' signs, two give three
    // symbols and one; an exact multiple of three, or empty input, adds no padding.
    if (i + 1 == in.size()) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1])
                                                                         << 8;
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

inline std::string Gbk(const std::string& utf8) {
    std::string out;
    qx::convertCodePage(utf8, "UTF-8", "GBK", out, true);
    return out;
}

// The body of the GBK page (UTF-8 here; the file holds it in GBK).
inline const char* GbkPageBody() {
    // The meta tag already names gb2312, so it is true only once the text has passed through Gbk.
    // The first image path is relative and has to be resolved against the page's Content-Location;
    // the second matches a Content-ID without its angle brackets.
    return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
           "<title>考场规则</title></head><body><h2 align=\"center\">考场规则</h2>"
           "<p>一、考生凭准考证和身份证件进入考场，对号入座。</p>"
           "<p>二、考试期间不得交头接耳、左顾右盼。</p>"
           "<p><img src=\"kcgz.files/image001.png\" width=\"40\" height=\"20\">"
           "<img src=\"cid:logo@qx\" width=\"40\" height=\"20\"></p></body></html>";
}

inline std::string GbkPictureMht() {
    // Encoded once and placed in two parts, so both images of the page lead to identical bytes. A
    // delimiter line is "--" plus the declared boundary, and the last one has a further "--" at
    // its end; changing the boundary means changing all of them.
    const std::string png = Base64(TinyPng());
    return "From: <Saved by the exam system>\r\n"
           "Subject: rules\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/related; type=\"text/html\"; boundary=\"----=_NextPart_000\"\r\n"
           "\r\n"
           "This is a multi-part message in MIME format.\r\n"
           "\r\n"
           "------=_NextPart_000\r\n"
           "Content-Type: text/html; charset=\"gb2312\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-Location: file:///C:/rules/kcgz.htm\r\n"
           "\r\n" +
           Base64(Gbk(GbkPageBody())) +
           "\r\n\r\n"
           "------=_NextPart_000\r\n"
           "Content-Type: image/png\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-Location: file:///C:/rules/kcgz.files/image001.png\r\n"
           "\r\n" +
           png +
           "\r\n\r\n"
           "------=_NextPart_000\r\n"
           "Content-Type: image/png\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-ID: <logo@qx>\r\n"
           "\r\n" +
           png + "\r\n\r\n------=_NextPart_000--\r\n";
}

// "操作指南" page in UTF-8, quoted-printable with soft line breaks.
inline std::string QuotedPrintableMht() {
    // The start parameter names the second part as the page, so taking the first part would yield
    // the stylesheet. The "=" before a line end is a soft break and vanishes in decoding, joining
    // the two halves of the sentence, while "=3D" becomes a literal equals sign, giving "a=b".
    return "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/related; boundary=\"b1\"; start=\"<page@qx>\"\r\n"
           "\r\n"
           "--b1\r\n"
           "Content-Type: text/css\r\n"
           "Content-Location: style.css\r\n"
           "\r\n"
           "p { color: #333333; }\r\n"
           "--b1\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n"
           "Content-ID: <page@qx>\r\n"
           "\r\n"
           "<html><body><h2>=E6=93=8D=E4=BD=9C=E6=8C=87=E5=8D=97</"
           "h2><p>=E7=82=B9=E5=87=BB=E2=80=9C=E6=88=91=\r\n"
           "=E5=B7=B2=E9=98=85=E8=AF=BB=E2=80=9D=E5=BC=80=E5=A7=8B=E8=80=83=E8=AF=95 "
           "a=3Db</p></body></html>\r\n"
           "--b1--\r\n";
}

}  // namespace qxtest
