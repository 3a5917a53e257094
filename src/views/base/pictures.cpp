#include "views/base/pictures.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "views/frame/theme.h"

namespace qx {

namespace {

struct TPictureLook {
    const char* name;
    int w, h;
    const char* text;
    QColor fill;
    QColor ink;
};

TPictureLook Look(TViewPicture p) {
    const QColor blue(29, 125, 202), light(166, 202, 240), grey(190, 190, 190), green(60, 160, 90),
        red(200, 60, 50), orange(235, 140, 40);
    const QColor white(Qt::white), dark(40, 40, 40);
    switch (p) {
    case TViewPicture::img00: return {"img00", 94, 42, "标记", light, dark};
    case TViewPicture::img01: return {"img01", 94, 42, "标记", blue, white};
    case TViewPicture::img02: return {"img02", 94, 42, "取消标记", orange, white};
    case TViewPicture::img03: return {"img03", 94, 42, "取消标记", orange.darker(120), white};
    case TViewPicture::Img04: return {"Img04", 134, 42, "上一题", light, dark};
    case TViewPicture::Img05: return {"Img05", 134, 42, "上一题", blue, white};
    case TViewPicture::Img06: return {"Img06", 134, 42, "下一题", light, dark};
    case TViewPicture::Img07: return {"Img07", 134, 42, "下一题", blue, white};
    case TViewPicture::imgPrioGroup01: return {"imgPrioGroup01", 134, 42, "上一部分", blue, white};
    case TViewPicture::imgPrioGroup02: return {"imgPrioGroup02", 134, 42, "上一部分", light, dark};
    case TViewPicture::imgPrioGroup03: return {"imgPrioGroup03", 134, 42, "已是第一题", grey, dark};
    case TViewPicture::imgNextGroup01: return {"imgNextGroup01", 134, 42, "下一部分", blue, white};
    case TViewPicture::imgNextGroup02: return {"imgNextGroup02", 134, 42, "下一部分", light, dark};
    case TViewPicture::imgNextGroup03: return {"imgNextGroup03", 134, 42, "已是最后一题", grey, dark};
    case TViewPicture::img10: return {"img10", 58, 28, "已连接", green, white};
    case TViewPicture::img11: return {"img11", 58, 28, "已断开", red, white};
    case TViewPicture::img16: return {"img16", 94, 42, "计算器", light, dark};
    case TViewPicture::img17: return {"img17", 94, 42, "计算器", blue, white};
    case TViewPicture::imgCollect: return {"imgCollect", 30, 15, "", orange, white};
    }
    return {"", 10, 10, "", grey, dark};
}

}  // namespace

QString QX_ViewPictureName(TViewPicture picture) { return QString::fromLatin1(Look(picture).name); }

QString QX_ViewPictureText(TViewPicture picture) { return QString::fromUtf8(Look(picture).text); }

QPixmap QX_ViewPicture(TViewPicture picture) {
    const TPictureLook l = Look(picture);
    QPixmap pm(l.w, l.h);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(1, 1, l.w - 2, l.h - 2), 6, 6);
    p.fillPath(path, l.fill);
    p.setPen(QPen(l.fill.darker(130), 1));
    p.drawPath(path);
    if (picture == TViewPicture::imgCollect) {
        // a small star
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 3.0 : 7.0, a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(l.w / 2.0 + r * std::cos(a), l.h / 2.0 + r * std::sin(a));
        }
        p.setBrush(l.ink);
        p.setPen(Qt::NoPen);
        p.drawPolygon(star);
        return pm;
    }
    p.setPen(l.ink);
    QFont f = QX_Font("微软雅黑", l.h >= 40 ? 12 : 9, true);
    p.setFont(f);
    p.drawText(QRect(0, 0, l.w, l.h), Qt::AlignCenter, QString::fromUtf8(l.text));
    return pm;
}

QPixmap QX_OpTypeIcon(int index) {
    QPixmap pm(30, 30);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor hue = QColor::fromHsv((index * 37) % 360, 150, 200);
    p.setBrush(hue);
    p.setPen(hue.darker(140));
    p.drawRoundedRect(QRectF(2, 2, 26, 26), 5, 5);
    p.setPen(Qt::white);
    p.setFont(QX_Font("微软雅黑", 9, true));
    const char* glyph = index == 19 ? "作" : index == 25 ? "材" : index == 11 ? "打" : "操";
    p.drawText(QRect(0, 0, 30, 30), Qt::AlignCenter, QString::fromUtf8(glyph));
    return pm;
}

}  // namespace qx
