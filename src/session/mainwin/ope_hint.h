#pragma once
// The operation hint window: always on top, the question's text, the examinee's folder for the
// question, the time left, and buttons to open the material folder and to switch between the
// exam window and the desktop.
#include "platform/system/desktop.h"
#include "session/mainwin/main_form_model.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace qx {

class IMessagePresenter;

class Tfrmopehint : public QWidget {
public:
    using TOpenFolder = std::function<platform::DesktopResult(const std::string& folder)>;
    // openFolder: opens the material folder for "打开素材" (the exam tools: the opener the
    // program's settings name, else the desktop's); required, std::invalid_argument without it.
    // messages: where a missing or unopened folder is reported (not owned). appWindow: the window
    // "界面切换" minimises and restores.
    Tfrmopehint(IMainFormModel& model, IMessagePresenter& messages, TOpenFolder openFolder,
                QWidget* appWindow = nullptr);

    void showquesthint(const std::string& questid);
    void OpenMaterialClick();
    void ChangeClick();
    void TimerTick();
    bool appState() const { return m_appState; }
    const mainwin::THintPath& path() const { return m_path; }

    QLabel *lblHint = nullptr, *lblPath = nullptr, *lbl1 = nullptr, *lblLeftTime = nullptr, *lbl2 = nullptr;
    QPushButton *btnOpenMaterial = nullptr, *btnExit = nullptr, *btnchange = nullptr;
    QTextBrowser* rv = nullptr;
    QTimer tmr1;
    TOpenFolder openFolder;
    // The part of the screen (given whole) the hint may take: the exam window's room between its
    // header and its button bar, so that the hint covers none of their controls. None: the screen.
    std::function<QRect(const QRect& screen)> room;

    // Puts the hint in the bottom-right corner of its room.
    void PlaceInRoom();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void TieToApp(bool tie);
    // The room on the hint's screen; the whole screen where the hint does not fit in it.
    QRect currentRoom() const;
    mainwin::THintPath currentPath() const;

    IMainFormModel& m_model;
    IMessagePresenter& m_messages;
    QPointer<QWidget> m_appWindow;
    bool m_appState = true;
    std::string m_questId;
    int m_kind = 0;
    mainwin::THintPath m_path;
    QPoint m_dragFrom;
};

}  // namespace qx
