/*
 * Works out zoom values, captions, pixel positions and part boundaries from the arguments alone.
 * Nothing is kept between calls, so the caller stores the zoom and the zoomed style and passes
 * them back in. The two group tests share PartEnd, which reduces a part to one end question whose
 * key they compare.
 */
#include "views/layout/display_rules.h"

#include <algorithm>

#include <cmath>
#include "model/exam/paper.h"

namespace qx {

bool QX_ZoomStep(int& zoom, int& zoom0, int step, TZoom direction) {
    // Set before the early returns, so zoom0 equals zoom whenever a step is refused.
    zoom0 = zoom;
    if (direction == zmOut) {
        if (zoom <= 0) return false;
        zoom -= step;
    } else if (direction == zmIn) {
        if (zoom >= 2 * step) return false;
        zoom += step;
    }
    // Catches a zoom lying between steps: with step 3, zooming in from 5 gives 8, held to 6.
    zoom = std::clamp(zoom, 0, 2 * step);
    return zoom != zoom0 || direction == zmNone;
}

TStyleZoom ZoomStyle(TStyleZoom style, int zoom) {
    // Takes off the zoom recorded in charScale before adding the new one, so zooms replace each
    // other: 10/100 at zoom 3 becomes 13/103, then at zoom 6 becomes 16/106, not 19.
    style.size = style.size + zoom - (style.charScale - 100);
    style.charScale = 100 + zoom;
    return style;
}

int QX_ChoiceHeight(int zoom) {
    if (zoom == 6) return 24;
    if (zoom == 9) return 26;
    return 22;
}

std::string SubQuestionTileCaption(int flowId) {
    const int n = flowId + 1;
    return (n < 10 ? "0" : "") + std::to_string(n);
}

std::string FillBlankCaption(int showType, int k, int flowId) {
    if (showType != 2) return "(" + std::to_string(k + 1) + ")";
    // Two blanks share one number: k2 of 0 gives "1.错误", 1 gives "  正确", 2 gives "2.错误".
    const int k2 = k + flowId;
    const int a = k2 / 2 + 1;
    if (k2 % 2 == 1) {
        std::string s = "  正确";
        // One more leading space for each extra digit in the pair's number.
        if (a > 9) s = " " + s;
        if (a >= 100) s = " " + s;
        return s;
    }
    return std::to_string(a) + ".错误";
}

TBlankPlace FillBlankPlace(int i, int columns, int baseWidth, int labelWidth, int rowStep, bool rightToLeft) {
    columns = std::max(columns, 1);
    // With baseWidth 1000 and 2 columns, c is 400 and columns start at x 40 and 480.
    const int c = baseWidth / columns - 100;
    TBlankPlace p;
    p.top = 10 + (i / columns) * rowStep;
    const int x = (i % columns) * (c + 40) + 40;
    p.editWidth = std::max(c - labelWidth - 2, 40);
    if (!rightToLeft) {
        p.labelLeft = x;
        p.editLeft = x + labelWidth;
    } else {
        // Mirrors x from the right edge, with the edit left of its label: in that example,
        // labelWidth 60 puts blank 0's label at 850 and its 338-wide edit at 512.
        p.labelLeft = baseWidth - (100 / columns) - x - labelWidth;
        p.editLeft = p.labelLeft - p.editWidth;
    }
    return p;
}

int WrittenPanelHeight(int viewHeight, int panelTop) { return std::max(viewHeight - panelTop - 50, 400); }

int PenPanelWidth(int viewWidth) { return std::min(viewWidth - 50, 1024); }

// Multiplies before the integer division, as 850 / 1500 alone would be 0; width 1024 gives 630.
int PenPanelHeight(int panelWidth) { return panelWidth * 850 / 1500 + 50; }

namespace {

// Null when the part has no order entry, an empty one or an index outside QuestionList. The
// pointer is borrowed from the paper.
const TQuestion* PartEnd(const TPaper& paper, const TClassify& part, bool last) {
    auto it = paper.OrderList.find(part.ID);
    if (it == paper.OrderList.end() || it->second.empty()) return nullptr;
    const int index = last ? it->second.back() : it->second.front();
    if (index < 0 || index >= static_cast<int>(paper.QuestionList.size())) return nullptr;
    const TQuestion* q = paper.QuestionList[index].get();
    if (q && q->QuestionType == 7) {
        // The cast relies on type 7 being used only for TCompagesQuestion objects.
        auto* comp = static_cast<const TCompagesQuestion*>(q);
        if (comp->SubQuestionList.empty()) return q;
        return last ? comp->SubQuestionList.back().get() : comp->SubQuestionList.front().get();
    }
    return q;
}

}  // namespace

bool IsFirstQuestInGroup(const TPaper& paper, const TQuestion& quest) {
    const std::string key = quest.Get_QuestionKey();
    for (const auto& part : paper.ClassifyList) {
        const TQuestion* q = PartEnd(paper, *part, false);
        if (q && q->Get_QuestionKey() == key) return true;
    }
    return false;
}

bool IsLastQuestionInGroup(const TPaper& paper, const TQuestion& quest, bool& isLastGroup) {
    isLastGroup = false;
    const std::string key = quest.Get_QuestionKey();
    for (size_t i = 0; i < paper.ClassifyList.size(); ++i) {
        const TQuestion* q = PartEnd(paper, *paper.ClassifyList[i], true);
        if (q && q->Get_QuestionKey() == key) {
            // Judged by position in ClassifyList.
            isLastGroup = i + 1 == paper.ClassifyList.size();
            return true;
        }
    }
    return false;
}

int ScrollUpParagraphs(int viewHeight) { return std::max(viewHeight, 0) / 40; }

std::string WholeSubQuestionHeading(int no, int position, double score, bool showScore) {
    std::string s = "【" + std::to_string(no) + "】";
    if (showScore) {
        // "%1.0f" of the text formatter: halves round away from zero.
        s += "（第" + std::to_string(position) + "小题" + "  " + std::to_string(std::llround(score)) + "分" +
             "）";
    }
    return s;
}

}  // namespace qx
