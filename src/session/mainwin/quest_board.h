#pragma once
// The answer board: one collapsible panel per part with a numbered tile per question. The
// panels draw the session's state and report clicks; moves and entry rules are the session's.
#include "session/mainwin/main_form_model.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <vector>

namespace qx {

// One question's tile, 31 x 31: picture by state, a mark badge, the number.
class TQuestImage : public QWidget {
public:
    explicit TQuestImage(QWidget* parent = nullptr);

    int questNum = 0;          // flow number
    int smallquestionnum = 0;  // position inside a composite question, 0 otherwise
    std::string questionId;

    bool doMark() const { return m_doMark; }
    bool selectMark() const { return m_selectMark; }
    bool tagMark() const { return m_tagMark; }
    void setDoMark(bool v);
    void setSelectMark(bool v);
    void setTagMark(bool v);

    std::function<void(TQuestImage*)> onClick;

    // The tile pictures: 0 not answered, 1 answered, 2 current (31 x 31), 3 the mark badge (16 x 16).
    static QPixmap Picture(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool m_doMark = false, m_selectMark = false, m_tagMark = false;
};

// One part's panel: the sign, the title and the tiles.
class TfrmQuestGroup : public QWidget {
public:
    explicit TfrmQuestGroup(QWidget* parent = nullptr);

    // Title, lock and tiles of the part; k-th tile at TilePosition(k).
    void SetPart(const TMainFormPart& part, int groupNum, bool rightToLeft);
    // Answered and marked states from the part, selection from the current flow number.
    void UpdateStates(const TMainFormPart& part, int currentFlowId);
    // The part's lock alone (the title's colour), the tiles as they are.
    void SetLocked(bool locked);

    void SetTitle(const QString& value);
    QString title() const { return lblTitle->text(); }
    int viewHeight() const { return m_viewHeight; }
    void SetViewHeight(int value);
    bool expanded() const { return lblDo->text() == "-"; }
    // Expands (sign "-") or collapses ("+"); tiles show exactly when expanded.
    void SetExpanded(bool value);
    // The sign's and title's click: toggles.
    void lblDoClick();
    bool GpLocked() const { return m_locked; }
    int GroupNum = 0;
    int questImageCnt() const { return static_cast<int>(m_tiles.size()); }
    TQuestImage* tile(int k) const { return m_tiles[static_cast<size_t>(k)]; }
    // The tile of a flow number; nullptr when this part has none.
    TQuestImage* tileOf(int flowId) const;

    QLabel* lblDo = nullptr;
    QLabel* lblTitle = nullptr;

    std::function<void(TQuestImage*)> onQuestImageClick;
    std::function<void()> onViewHeightChange;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void applyColours();

    std::vector<TQuestImage*> m_tiles;
    int m_viewHeight = 0;
    bool m_locked = false, m_hovered = false;
};

}  // namespace qx
