#pragma once
// The look shared by every window: colours given as BGR integers (0x00BBGGRR),
// the system's font names mapped onto installed CJK fonts, and the picture set drawn here.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

#include <cstdint>

class QAbstractButton;
class QPainter;
class QRect;
class QWidget;

namespace qx {

// A BGR colour integer (blue in the high byte) to QColor. System colours (0x80000000 | index) map to the
// application palette's nearest role.
QColor TColorToQColor(uint32_t tcolor);

namespace theme {
inline constexpr uint32_t clExamProjectTitle = 13927200;  // exam-project title
inline constexpr uint32_t clStuCaption = 13665312;        // identity pop-up captions
inline constexpr uint32_t clStuValue = 30975;             // identity pop-up values
inline constexpr uint32_t clWhite = 0xFFFFFF;
inline constexpr uint32_t clMsgTitle = 0x6B4A1E;   // message-box title strip (dark blue)
inline constexpr uint32_t clMsgBack = 0xFBF4EC;    // message-box body
inline constexpr uint32_t clErrorText = 0x0000FF;  // red
}  // namespace theme

// Maps 宋体, 新宋体, 微软雅黑, 黑体, 仿宋, 仿宋_GB2312, 楷体, 楷体_GB2312 to the CJK fonts installed here
// (Noto CJK, WenQuanYi, AR PL), and gives the default family, Tahoma and Arial the simplified-Chinese
// face as their first fallback, so Han text takes Chinese shapes whatever the process locale while
// Latin text keeps its face. Idempotent; call once after the application object exists.
void InstallCjkFontSubstitutions();
// Qt's own texts (the standard buttons 是/否/确定/取消, the edits' context menus) in simplified
// Chinese, the interface's one language whatever the process locale. False, and logged, when
// Qt's translation file is not installed.
bool InstallInterfaceTranslations();
// A window of the start-up path that the examinee cannot minimise away (nothing on a locked
// desktop would bring it back): no minimise button for the window manager, and restored at once
// when it is minimised all the same. Call before the window is first shown.
void QX_KeepFromMinimising(QWidget* w);
// A font by the system's own family name, in points.
QFont QX_Font(const QString& family, int pointSize, bool bold = false);

enum class TPicture {
    Information,
    Warning,
    Question,
    Error,
    Close,
    MsgBackground,
    KeyboardBackground,
    Photo
};
// One of the system's pictures at the size asked for.
QPixmap QX_Picture(TPicture picture, QSize size);
// Verification digit k (0-9): 32 x 25, the digit in blue on a speckled background. The speckle
// is fixed per digit so that the same digit always looks the same.
QPixmap QX_SpeckledDigit(int k);

enum class TButtonKind { Primary, Secondary, Key };
// Gives a button the look of the system's picture buttons.
void QX_StyleButton(QAbstractButton* button, TButtonKind kind);
// The keyboard focus on a styled button: a style sheet of its own hides the style's focus frame,
// so each button style sheet ends with this rule (a literal, to be joined to the sheet's text).
#define QX_FOCUS_MARK "QAbstractButton:focus{border:3px solid #FFB000;}"
// The same mark drawn by hand: an amber frame of QX_FOCUS_MARK_WIDTH pixels along the inside of r.
// Filled as four strips, so that at a fractional scale it reaches the edge pixels a pen would leave.
inline constexpr int QX_FOCUS_MARK_WIDTH = 3;
void QX_DrawFocusMark(QPainter& p, const QRect& r);

}  // namespace qx
