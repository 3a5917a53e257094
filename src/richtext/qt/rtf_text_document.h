#pragma once
// The rich-text model to and from QTextDocument: paragraphs become blocks (alignment, direction,
// margins, line height), runs become character formats, pictures become image resources of the
// document, tables become QTextTable. Pictures of outside documents are decoded within a pixel
// budget; what cannot be decoded shows as an empty box of its size.
#include <QImage>
#include <QString>
#include <QTextCharFormat>
#include <string>

#include "richtext/core/rtf_document.h"

class QTextDocument;

namespace qx::rtf {

// The character format a run of the model takes in a document.
QTextCharFormat TextCharFormat(const TRtfCharFormat& format);

// Replaces the content of doc by the model's.
void ToTextDocument(const TRtfDocument& model, QTextDocument* doc);

// The model of a document (of an editor, say). Fonts without a charset of ours get 134 (GBK).
TRtfDocument FromTextDocument(const QTextDocument* doc);

// Reads RTF and fills doc; false with the reason when the text is not RTF (doc is then empty).
bool LoadRtf(const std::string& rtf, QTextDocument* doc, QString* error = nullptr);

// The model of doc as RTF.
std::string SaveRtf(const QTextDocument* doc);

// A picture as shown: decoded when it is PNG, JPEG or a bitmap of bounded size, else a light box
// of its display size (drawn at most 1024 pixels a side; the document scales it).
QImage PictureImage(const TRtfPicture& pic, bool decode = true);

// An image as a packed 24-bit device-independent bitmap (bottom-up rows padded to 4 bytes).
std::string DibFromImage(const QImage& image);

// The picture document of an image, as the right-to-left editor inserts it.
std::string BitmapToRTF(const QImage& image);

}  // namespace qx::rtf
