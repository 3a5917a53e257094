/*
 * Supplies the windows' shared look: colours, fonts, Qt's own texts, pictures and button styles,
 * plus a guard against minimising. The set-up functions run once the application object exists,
 * and each remembers in a plain static flag that its work is done, so they belong on the GUI
 * thread. The font set-up turns family names into substitution lists held by Qt for the whole
 * process, which fonts made later by name, as in QX_Font, then pick up. Pictures and digits are
 * painted from data held in the code, so they need no image files.
 */
#include "theme/theme.h"

#include "platform/platform_log.h"
#include "theme/cjk_families.h"
#include "theme/widget_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTimer>
#include <QTranslator>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <utility>

namespace qx {

QColor TColorToQColor(uint32_t tcolor) {
    // The high bit marks a system colour, whose index is the low byte: 0x80000005 gives index 5
    // and so the palette's Base, while 0x8000000F gives 15, which has no case and takes Button.
    if (tcolor & 0x80000000u) {
        // Read at each call, so a result reflects the palette of that moment; a colour kept by the
        // caller does not follow a later palette change.
        const QPalette pal = QApplication::palette();
        switch (tcolor & 0xFF) {
        case 5: return pal.color(QPalette::Base);        // clWindow
        case 8: return pal.color(QPalette::Text);        // clWindowText
        case 13: return pal.color(QPalette::Highlight);  // clHighlight
        case 14: return pal.color(QPalette::HighlightedText);
        case 18: return pal.color(QPalette::ButtonText);  // clBtnText
        default: return pal.color(QPalette::Button);      // clBtnFace and the rest
        }
    }
    return bgrToQColor(tcolor);
}

namespace {

// The generic names Qt's font database lists as families of their own and leaves to fontconfig.
bool isQtAlias(const QString& name) {
    // Whole names are compared, without regard to case: "sans serif" counts, "Noto Serif" does
    // not.
    for (const char* alias : {"Serif", "Sans Serif", "Monospace"})
        if (name.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The family Qt gives a font of this family name, from fontconfig's match of the name as Qt asks
// for it (upright, no style hint), without opening a face or making a font engine. Empty where Qt
// might choose otherwise: the match is not in Qt's font database, or the name is a family of the
// database itself (Qt takes it as it is) and fontconfig's rules match another.
QString matchedFamily(const QString& name, const QStringList& installed) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return {};
    // Held in a local because the pattern is given a bare pointer into these bytes.
    const QByteArray utf8 = name.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.constData()));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // The configuration's rules and then the defaults for whatever is still unset must be applied
    // before FcFontMatch, which compares the pattern as it stands.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    QString family;
    FcChar8* value = nullptr;
    // The string belongs to match, so it is copied into family before match is destroyed.
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
        family = QString::fromUtf8(reinterpret_cast<const char*>(value));
    if (match) FcPatternDestroy(match);
    // A family several foundries make is listed once per foundry, as "Nimbus Sans [urw]".
    const QString perFoundry = family + QStringLiteral(" [");
    const bool listed = installed.contains(family, Qt::CaseInsensitive) ||
                        std::any_of(installed.cbegin(), installed.cend(), [&](const QString& f) {
                            return f.startsWith(perFoundry, Qt::CaseInsensitive);
                        });
    if (family.isEmpty() || !listed) return {};
    // For example, with Arial installed but fontconfig's rules leading to another family, the
    // answer is empty and the caller asks Qt. The generic aliases are exempt, since Qt passes
    // those on to fontconfig although it lists them.
    if (installed.contains(name, Qt::CaseInsensitive) && family.compare(name, Qt::CaseInsensitive) != 0 &&
        !isQtAlias(name))
        return {};
    return family;
}

}  // namespace

bool InstallInterfaceTranslations() {
    static bool installed = false;
    // Set only on success, so a call that failed can be repeated, whereas one that succeeded never
    // adds a second translator.
    if (installed) return true;
    if (!QCoreApplication::instance()) return false;
    // The application is the parent and frees the translator at its end; on failure it is deleted
    // below instead.
    auto* qt = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!qt->load(QStringLiteral("qtbase_zh_CN"), folder) || !QCoreApplication::installTranslator(qt)) {
        delete qt;
        platform::log(
            lt_Warn, "theme",
            "Qt's Chinese texts not found in " + folder.toStdString() + ": standard buttons stay in English");
        return false;
    }
    installed = true;
    return true;
}

namespace {
// Watches a window for being minimised and undoes it. It is a child of the window it watches, so
// it is destroyed with it.
class TRestoreWhenMinimised : public QObject {
public:
    using QObject::QObject;
    // Returns false on every path, so the window still receives the event and handles it as usual.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::WindowStateChange) return false;
        // The cast relies on the filter being installed on widgets only, as QX_KeepFromMinimising
        // does.
        auto* w = static_cast<QWidget*>(o);
        // Qt sends this event after the state has changed, so windowState() is already the new
        // state. The restoring below causes another such event, which ends here because the
        // minimised bit is then clear.
        if (!(w->windowState() & Qt::WindowMinimized)) return false;
        platform::log(lt_Info, "theme",
                      "window '" + w->windowTitle().toStdString() + "' minimised: restored");
        // Put off until control is back in the event loop, so the state is not changed again while
        // this change is still being delivered. With w as the context, the call is dropped if the
        // window is destroyed first.
        QTimer::singleShot(0, w, [w] {
            // Clears the one bit, so a maximised or full-screen window comes back as it was.
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            w->raise();
            w->activateWindow();
        });
        return false;
    }
};
}  // namespace

void QX_KeepFromMinimising(QWidget* w) {
    Qt::WindowFlags f = w->windowFlags();
    // A frameless window has no title bar to carry buttons, so its flags stay as they are.
    if (!(f & Qt::FramelessWindowHint)) {
        // Only the hints named here reach the window manager: a title, and a close button where
        // the window had one.
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        f &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
        // setWindowFlags hides a window that is already showing, hence the call only when
        // something changes, and the need to come here before the first show.
        if (f != w->windowFlags()) w->setWindowFlags(f);
    }
    if (!w->findChild<TRestoreWhenMinimised*>(QString(), Qt::FindDirectChildrenOnly))
        w->installEventFilter(new TRestoreWhenMinimised(w));
}

void InstallCjkFontSubstitutions() {
    static bool done = false;
    if (done) return;
    // Set before the work, so a second call does nothing even if the first found no suitable font.
    done = true;
    const QStringList installed = QFontDatabase::families();
    // Keeps the order of wanted, which is the order of preference: the first name left is the one
    // Qt tries first.
    auto available = [&](const auto& wanted) {
        QStringList out;
        for (const auto& name : wanted) {  // QString or UTF-8 names
            QString f(name);
            if (installed.contains(f, Qt::CaseInsensitive)) out << std::move(f);
        }
        return out;
    };
    const QStringList serif = available(kSerifCjkFamilies);
    const QStringList sans = available(kSansCjkFamilies);
    const QStringList kai = available(QStringList{"AR PL UKai CN", "AR PL KaitiM GB", "Noto Serif CJK SC",
                                                  "Noto Sans CJK SC", "WenQuanYi Zen Hei"});
    for (const char* n : {"宋体", "新宋体", "仿宋", "仿宋_GB2312", "SimSun"})
        if (!serif.isEmpty()) QFont::insertSubstitutions(QString::fromUtf8(n), serif);
    for (const char* n : {"微软雅黑", "黑体", "Microsoft YaHei", "SimHei"})
        if (!sans.isEmpty()) QFont::insertSubstitutions(QString::fromUtf8(n), sans);
    for (const char* n : {"楷体", "楷体_GB2312", "KaiTi"})
        if (!kai.isEmpty()) QFont::insertSubstitutions(QString::fromUtf8(n), kai);
    // With no sans Han face there is nothing to put behind the Latin families; the serif and Kai
    // mappings above stay in force.
    if (sans.isEmpty()) return;
    // The Latin families keep the face fontconfig gives them, with the simplified-Chinese face
    // as their first fallback: otherwise Han text falls back by the process locale, and under
    // C or an English locale that is the Japanese face, with Japanese glyph shapes.
    for (const QString& latin :
         {QApplication::font().family(), QStringLiteral("Tahoma"), QStringLiteral("Arial")}) {
        QString face = matchedFamily(latin, installed);
        // Only where fontconfig's answer is not sure to be Qt's is Qt itself asked, which costs
        // the opening of a face.
        if (face.isEmpty()) {
            face = QFontInfo(QFont(latin)).family();
            face.remove(QRegularExpression(QStringLiteral(R"( \[[^\]]*\]$)")));  // "Nimbus Sans [urw]"
        }
        // A face of its own with Han in it (a CJK face of another region) gives way whole.
        const QList<QFontDatabase::WritingSystem> scripts = QFontDatabase::writingSystems(face);
        const bool hasHan = scripts.contains(QFontDatabase::SimplifiedChinese) ||
                            scripts.contains(QFontDatabase::TraditionalChinese) ||
                            scripts.contains(QFontDatabase::Japanese);
        QStringList chain;
        // The chain is never empty. A Latin face without Han gives {face, sans.first()}; a face
        // already in sans gives {face} alone; a Japanese face not in sans gives {sans.first()},
        // since keeping it ahead would let it draw the Han text.
        if (sans.contains(face, Qt::CaseInsensitive) || !hasHan) chain << face;
        if (!sans.contains(face, Qt::CaseInsensitive)) chain << sans.first();
        QFont::insertSubstitutions(latin, chain);
    }
}

QFont QX_Font(const QString& family, int pointSize, bool bold) {
    // No face is chosen here: Qt resolves the family, substitutions included, when the font is
    // used.
    QFont f(family, pointSize);
    f.setBold(bold);
    return f;
}

namespace {

// The SVG source of a picture, as a literal that lives as long as the program, so callers need not
// copy or free it. A new TPicture value needs a case here.
const char* svgFor(TPicture p) {
    switch (p) {
    case TPicture::Information:
        return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 81 73">
<circle cx="40.5" cy="36.5" r="30" fill="#2f7fd6" stroke="#1c5aa3" stroke-width="3"/>
<circle cx="40.5" cy="21" r="5" fill="#fff"/><rect x="35.5" y="30" width="10" height="27" rx="3" fill="#fff"/></svg>)svg";
    case TPicture::Warning:
        return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 81 73">
<path d="M40.5 6 L76 68 H5 Z" fill="#f5b400" stroke="#c98a00" stroke-width="3" stroke-linejoin="round"/>
<rect x="36" y="25" width="9" height="25" rx="3" fill="#3a2a00"/><circle cx="40.5" cy="58" r="5" fill="#3a2a00"/></svg>)svg";
    case TPicture::Question:
        return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 81 73">
<circle cx="40.5" cy="36.5" r="30" fill="#3aa655" stroke="#267a3b" stroke-width="3"/>
<path d="M30 28 a10.5 10.5 0 1 1 15 9.5 c-3 1.6 -4.5 3.5 -4.5 7 v3" fill="none" stroke="#fff" stroke-width="7" stroke-linecap="round"/>
<circle cx="40.5" cy="57" r="4.5" fill="#fff"/></svg>)svg";
    case TPicture::Error:
        return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 81 73">
<circle cx="40.5" cy="36.5" r="30" fill="#d63c2f" stroke="#a3261c" stroke-width="3"/>
<path d="M28 24 L53 49 M53 24 L28 49" stroke="#fff" stroke-width="8" stroke-linecap="round"/></svg>)svg";
    case TPicture::Close:
        return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
<rect x="0.5" y="0.5" width="15" height="15" rx="3" fill="#c94b3f"/>
<path d="M4.5 4.5 L11.5 11.5 M11.5 4.5 L4.5 11.5" stroke="#fff" stroke-width="2" stroke-linecap="round"/></svg>)svg";
    case TPicture::MsgBackground:
        return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 484 337" preserveAspectRatio="none">
<defs><linearGradient id="t" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#2d6bb4"/><stop offset="1" stop-color="#1e4a7d"/></linearGradient>
<linearGradient id="b" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#f6f9fd"/><stop offset="1" stop-color="#e3ecf7"/></linearGradient></defs>
<rect width="484" height="337" fill="url(#b)"/><rect width="484" height="40" fill="url(#t)"/>
<rect x="0.5" y="0.5" width="483" height="336" fill="none" stroke="#1e4a7d"/></svg>)svg";
    case TPicture::KeyboardBackground:
        return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 476 207" preserveAspectRatio="none">
<defs><linearGradient id="k" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#4f5b69"/><stop offset="1" stop-color="#2b323b"/></linearGradient></defs>
<rect width="476" height="207" fill="url(#k)"/><rect x="0" y="0" width="476" height="26" fill="#3b4552"/></svg>)svg";
    case TPicture::Photo:
        return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 90 120">
<rect width="90" height="120" fill="#dde6ef" stroke="#9fb1c4"/><circle cx="45" cy="45" r="20" fill="#9fb1c4"/>
<path d="M12 118 C14 86 76 86 78 118 Z" fill="#9fb1c4"/></svg>)svg";
    }
    return "";
}

}  // namespace

QPixmap QX_Picture(TPicture picture, QSize size) {
    QPixmap pm(size);
    // A new pixmap's contents are undefined; cleared first, the parts the SVG leaves unpainted,
    // such as the corners around a round icon, stay see-through.
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(QByteArray(svgFor(picture)));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The target covers the whole pixmap, so the drawing is scaled from its viewBox to the size
    // asked for.
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return pm;
}

QPixmap QX_SpeckledDigit(int k) {
    // Out-of-range values are clamped, not refused: -3 draws 0 and 12 draws 9.
    if (k < 0) k = 0;
    if (k > 9) k = 9;
    QPixmap pm(32, 25);
    pm.fill(QColor(0xF4, 0xF1, 0xE6));
    QPainter p(&pm);
    // The start value depends on k alone, which keeps the speckle fixed per digit; a shared random
    // source would change it from call to call. The unsigned product wraps, which is well defined.
    uint32_t seed = 0x9E3779B9u ^ static_cast<uint32_t>(k * 2654435761u);
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat in short cycles, so the lowest eight are dropped
        // before the remainders are taken.
        return seed >> 8;
    };
    for (int i = 0; i < 90; ++i) {
        // x and y stay inside the 32 x 25 picture, and c runs from 120 to 229. Every next() moves
        // the sequence on, so adding or removing a draw changes all the specks and lines after it.
        const int x = next() % 32, y = next() % 25, c = 120 + next() % 110;
        // Green lies between 100 and 248 and blue between 61 and 229, so no component leaves the 0
        // to 255 QColor accepts.
        p.setPen(QColor(c, c - 20 + next() % 40, c - next() % 60));
        p.drawPoint(x, y);
    }
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(QColor(150 + next() % 80, 150 + next() % 80, 150 + next() % 80), 1));
        p.drawLine(next() % 32, next() % 25, next() % 32, next() % 25);
    }
    // Turned on only now: the specks and lines stay hard-edged while the digit, drawn last and so
    // on top, is smooth.
    p.setRenderHint(QPainter::Antialiasing);
    QFont f("DejaVu Sans", 15);
    f.setBold(true);
    // Replaces the point size given above, so the digit fits the 25-pixel height whatever the
    // screen's resolution.
    f.setPixelSize(20);
    p.setFont(f);
    p.setPen(QColor(0x10, 0x30, 0xD0));
    p.drawText(QRect(0, 0, 32, 25), Qt::AlignCenter, QString::number(k));
    return pm;
}

void QX_DrawFocusMark(QPainter& p, const QRect& r) {
    const QColor amber(0xFF, 0xB0, 0x00);
    // Limited to half of each side so that opposite strips cannot overlap: a 4 x 20 rectangle gets
    // a frame 2 wide, and one a single pixel wide gets 0 and is not drawn.
    const int w = std::min({QX_FOCUS_MARK_WIDTH, r.width() / 2, r.height() / 2});
    if (w <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(r.left(), r.top(), r.width(), w), amber);
    // QRect's bottom() is the last row inside, hence the + 1: with top 0, height 20 and w 3,
    // bottom() is 19 and the strip covers rows 17 to 19. right() works the same way below.
    p.fillRect(QRect(r.left(), r.bottom() + 1 - w, r.width(), w), amber);
    // The side strips fill only the rows between the top and bottom ones, 3 to 16 in that example,
    // so no corner is painted twice.
    p.fillRect(QRect(r.left(), r.top() + w, w, r.height() - 2 * w), amber);
    p.fillRect(QRect(r.right() + 1 - w, r.top() + w, w, r.height() - 2 * w), amber);
    p.restore();
}

void QX_StyleButton(QAbstractButton* button, TButtonKind kind) {
    if (!button) return;
    button->setCursor(Qt::PointingHandCursor);
    switch (kind) {
    case TButtonKind::Primary:
        // setStyleSheet replaces the whole former sheet, so styling a button again with another
        // kind leaves nothing of the old look. The order of the rules counts: a pressed button is
        // usually hovered too, and of two equally specific rules the later one wins.
        button->setStyleSheet(
            "QAbstractButton{color:white;font-size:16px;border:1px solid #1c5aa3;border-radius:6px;"
            "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #4a8fe0,stop:1 #2463b0);}"
            "QAbstractButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #63a3ee,stop:1 "
            "#2f74c6);}"
            "QAbstractButton:pressed{background:#1c5aa3;}" QX_FOCUS_MARK);
        break;
    case TButtonKind::Secondary:
        button->setStyleSheet(
            "QAbstractButton{color:#1e3a5c;font-size:16px;border:1px solid #8aa5c4;border-radius:6px;"
            "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #ffffff,stop:1 #dfe7f1);}"
            "QAbstractButton:hover{background:#eef4fb;}QAbstractButton:pressed{background:#cfdbea;"
            "}" QX_FOCUS_MARK);
        break;
    case TButtonKind::Key:
        // The checked rule follows hover and pressed, so a key that is checked stays green under
        // the pointer and while held down.
        button->setStyleSheet(
            "QAbstractButton{color:#1b1f24;font-size:16px;font-weight:bold;border:1px solid "
            "#11161c;border-radius:5px;"
            "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #fdfdfd,stop:1 #cfd5dc);}"
            "QAbstractButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #fff8d8,stop:1 "
            "#f0d77c);}"
            "QAbstractButton:pressed{background:#b9c2cc;}"
            "QAbstractButton:checked{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #c8f0c8,stop:1 "
            "#6cc36c);}" QX_FOCUS_MARK);
        break;
    }
}

}  // namespace qx
