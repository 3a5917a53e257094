#pragma once
// Loading a question's stem into a rich view, and the question-number caption beside it.
#include <string>

class QLabel;
class QTextDocument;

namespace qx {

class TQuestion;

// The stem (RTF) of a question as the bytes a rich view loads, in the system ANSI code page.
// When the question is not composite (kind 7), is not a sub-question of a kind-10 group, and a
// panel is given, the panel's caption becomes the question number QFlowID + 1.
std::string FitQuestion(const TQuestion& VQuestion, QLabel* APanel);

// Loads RTF bytes into a rich view's document; false (document empty) when they are not RTF.
// Right-to-left text keeps the direction its paragraphs declare.
bool QX_LoadRTFFromStream(QTextDocument* rve, const std::string& ss);

}  // namespace qx
