#pragma once
class QLabel;

namespace qx {

// Shrinks a label's font point by point (not below 7) until its text fits the label's width.
// A label whose font starts below 8 keeps its size.
void QX_AdjustLabelFontSize(QLabel* aLabel);

}  // namespace qx
