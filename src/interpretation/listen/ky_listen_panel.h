#pragma once
// The listening panel of the replay check: one strip per recorded question with the waveform of
// its whole recording; a click on the left part replays it from the start, a click into the
// waveform jumps there. The result buttons are the view's to bind. All playback goes through the
// audio facade; the engine has one replay stream, so each strip keeps its own decoded copy.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

namespace qx {

class TKYExam;
class TfrmKYExam_HT;

class TfrmQuestRecord : public QWidget {
public:
    TfrmQuestRecord(TfrmKYExam_HT* panel, TKYExam* facade, QWidget* parent);

    std::string m_QuestionID, m_QLabel, m_QMP3File, sLastErrMsg;
    std::vector<std::string> MP3RecordList;
    std::string msWave;
    int m_RecordLength = 20;
    bool m_CanPlay = true;
    // Preparation failed: the strip is shown disabled and cannot be chosen.
    bool m_PrepareFailed = false;

    void QX_RC_Replay_Init();
    bool QX_RC_ReplayByPercent(int iPercent);
    void SetImgVisible(int index);
    void Select();
    // WM_KY on a strip: code 7 redraws the waveform (iQX_WM_KY 1 done, -1 failed).
    void QX_WM_KY(int code);
    bool bQX_WM_KY = false;
    int iQX_WM_KY = 0;
    QLabel* lblTKInfo() { return m_label; }
    QLabel* imgRecord() { return m_wave; }
    void Layout();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    // On the left part: the strip is prepared again and chosen.
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void ShowWave();
    TfrmKYExam_HT* m_panel;
    TKYExam* m_facade;
    QWidget* m_left;
    QLabel* m_label;
    QLabel* m_arrow1;
    QLabel* m_arrow2;
    QLabel* m_wave;
    QFrame* m_shape;
};

class TfrmKYExam_HT : public QWidget {
public:
    explicit TfrmKYExam_HT(TKYExam* facade, QWidget* parent = nullptr);
    ~TfrmKYExam_HT() override;

    void CreateQuestionList(const std::string& sQuestionID, const std::string& sQuestionLabel,
                            const std::vector<std::string>& lstRecordFile);
    // Prepares the strips once after they were added (again after bFirstShow is set).
    void FormShow();
    void SetCanPlay(bool value);
    void FreeQuestionList();
    void setSubfrmImage1Visible(int imgIndex);

    std::vector<TfrmQuestRecord*> QuestRecordList;
    TfrmQuestRecord* frmQuestRecord = nullptr;  // the strip chosen last
    std::string CurrentQuestionID, qx_sFirstQuestionID, qx_sFirstQuestionLabel;
    bool bFirstShow = true;
    bool bRefreshing = false;
    bool bLeftClick = false;

    QLabel* lblHTLeftTime;
    QLabel* lblRandomCode;
    QWidget* pnlRollBack;
    QLineEdit* edtCode;
    QPushButton* btnReplayRecordTestRecord;
    QPushButton* btnReplayRecordTestPlay;
    QPushButton* btnReplayOK;
    QPushButton* btnReplayFail;
    QPushButton* lblRollBack;
    QSlider* trackbarPlay;
    QScrollArea* scroll;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void PlaceStrips(int leftMargin);
    TKYExam* m_facade;
    QWidget* m_box;
    QTimer m_refresh;
};

}  // namespace qx
