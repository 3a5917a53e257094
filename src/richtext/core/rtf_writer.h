#pragma once
// Writes the document model as RTF: 7-bit text in which every character outside ASCII is the
// \'hh bytes of its font's code page, or \uN when that code page cannot hold it, so reading the
// result gives the same model back.
#include <string>
#include <string_view>

#include "richtext/core/rtf_document.h"

namespace qx::rtf {

struct TRtfWriteOptions {
    int codePage = 936;  // \ansicpg, the code page of fonts with charset 0 or 1
};

std::string WriteRtf(const TRtfDocument& doc, const TRtfWriteOptions& options = {});

// A packed device-independent bitmap (header, colour table, bits) as a document holding one
// picture: "{\rtf1 {\pict\dibitmap " + two lower-case hex digits a byte + " }}".
std::string BitmapToRTF(std::string_view dib);

}  // namespace qx::rtf
