#pragma once
// The plain rules of the question display: zoom steps, the choice line height, number-tile
// captions and colours, fill-in captions and blank places, panel heights, and where a question
// stands in its part. No widgets here.
#include <string>

namespace qx {

class TPaper;
class TQuestion;

enum TZoom { zmNone = 0, zmOut = 1, zmIn = 2 };

// One zoom change: zoom0 takes the old zoom; zmOut / zmIn move by step within 0 .. 2 x step and
// return false (nothing changed) at either end; zmNone keeps the zoom. The result is clamped.
bool QX_ZoomStep(int& zoom, int& zoom0, int step, TZoom direction);

// A text style under the zoom: its size and character scale, where the scale records the zoom
// already applied (100 carries none).
struct TStyleZoom {
    int size = 10;
    int charScale = 100;
};
TStyleZoom ZoomStyle(TStyleZoom style, int zoom);

// Height of an option button: 24 at zoom 6, 26 at 9, else 22.
int QX_ChoiceHeight(int zoom);

// Caption of a sub-question's number tile: flow id + 1 in two digits.
std::string SubQuestionTileCaption(int flowId);

// Caption of blank k: "(k+1)", or for ShowType 2 the correction pairs "%d.错误" / "  正确".
std::string FillBlankCaption(int showType, int k, int flowId);

// Place of blank i of a fill-in panel laid out in columns.
struct TBlankPlace {
    int labelLeft = 0, top = 0, editLeft = 0, editWidth = 0;
};
// baseWidth: the panel's width (or the screen's less 200 in the layout "Whole").
TBlankPlace FillBlankPlace(int i, int columns, int baseWidth, int labelWidth, int rowStep, bool rightToLeft);

// The written-answer panel: never lower than 400.
int WrittenPanelHeight(int viewHeight, int panelTop);
// The pen panel: at most 1024 wide, height = width x 850 / 1500 + 50.
int PenPanelWidth(int viewWidth);
int PenPanelHeight(int panelWidth);

// The key of the first (last) question of a part, a composite standing for its first (last)
// sub-question.
bool IsFirstQuestInGroup(const TPaper& paper, const TQuestion& quest);
// isLastGroup: the part is the paper's last (false whenever the answer is false).
bool IsLastQuestionInGroup(const TPaper& paper, const TQuestion& quest, bool& isLastGroup);

// Empty paragraphs that let the last question scroll to the top: view height / 40.
int ScrollUpParagraphs(int viewHeight);

// Heading of a sub-question in the layout "Whole": "【No】" with the score when asked for.
std::string WholeSubQuestionHeading(int no, int position, double score, bool showScore);

}  // namespace qx
