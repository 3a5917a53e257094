#pragma once
// The pictures of the question views' button group and rows, drawn here: each role at its size.
#include <QPixmap>
#include <QString>

namespace qx {

enum class TViewPicture {
    img00,
    img01,  // mark, not marked: normal, pointer over
    img02,
    img03,  // mark, marked
    Img04,
    Img05,  // previous question
    Img06,
    Img07,  // next question
    imgPrioGroup01,
    imgPrioGroup02,
    imgPrioGroup03,  // previous part (x2), first question of the paper
    imgNextGroup01,
    imgNextGroup02,
    imgNextGroup03,  // next part (x2), last question of the paper
    img10,
    img11,  // connection: connected, disconnected
    img16,
    img17,  // calculator
    imgCollect,
};

QPixmap QX_ViewPicture(TViewPicture picture);
// The name of the picture ("img00"), for tests and logs.
QString QX_ViewPictureName(TViewPicture picture);
// The words the picture shows ("计算器"; empty for pictures without words).
QString QX_ViewPictureText(TViewPicture picture);
// Icon of the operation and subjective rows by operation type (19: subjective, 25: material).
QPixmap QX_OpTypeIcon(int index);

}  // namespace qx
