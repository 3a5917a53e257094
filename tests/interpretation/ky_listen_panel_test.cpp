// The listening panel: one strip per recorded question placed in order, prepared once, chosen
// and sought through the facade; a strip that cannot be prepared is shown disabled; the code box
// takes at most four digits.
#include <QTest>

#include "interpretation/ky_exam.h"
#include "interpretation/listen/ky_listen_panel.h"
#include "interpretation/support/engine_fixture.h"
#include "views/frame/screenshot.h"

namespace qx::test {
namespace {

// Makes real MP3 files with the engine and gives the panel a facade, so that choosing a strip
// starts a replay the tests can observe.
class KYListenPanel : public EngineFixture {
protected:
    std::string Mp3(const std::string& name, double seconds, double freq) {
        const std::string f = dir / name;
        // A failed encode is only noted here, because the ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(engine->QX_RC_Encode(tonePcm(seconds, freq, 12000), f));
        return f;
    }
    // The three questions cover a single recording, one made of two files without a label, and a
    // file that is not audio.
    void Fill(TfrmKYExam_HT& panel) {
        panel.CreateQuestionList("301", "第2题", {Mp3("a.mp3", 4, 300)});
        panel.CreateQuestionList("302", "", {Mp3("b1.mp3", 3, 500), Mp3("b2.mp3", 2, 700)});
        panel.CreateQuestionList("303", "第6题", {dir.write("bad.mp3", "not audio")});
    }
    TKYExam facade{engines};
};

TEST_F(KYListenPanel, StripsArePlacedPreparedOnceAndABrokenOneIsDisabled) {
    TfrmKYExam_HT panel(&facade);
    panel.show();
    Fill(panel);
    panel.FormShow();
    ASSERT_EQ(panel.QuestRecordList.size(), 3u);
    // Strips are 37 high with a gap of 10, so each top lies 47 below the one before, starting at
    // 10. The broken strip keeps its place.
    const int tops[] = {10, 57, 104};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(panel.QuestRecordList[static_cast<size_t>(i)]->geometry().top(), tops[i]);
        EXPECT_EQ(panel.QuestRecordList[static_cast<size_t>(i)]->height(), 37);
    }
    EXPECT_EQ(panel.QuestRecordList[1]->lblTKInfo()->text(), "302");  // no label: the id
    // The two files of this question count as one recording: 3 and 2 seconds make 5.
    EXPECT_EQ(panel.QuestRecordList[1]->m_RecordLength, 5);
    EXPECT_FALSE(panel.QuestRecordList[0]->msWave.empty());
    EXPECT_TRUE(panel.QuestRecordList[2]->m_PrepareFailed);
    EXPECT_FALSE(panel.QuestRecordList[2]->isEnabled());

    const std::string kept = panel.QuestRecordList[0]->msWave;
    panel.FormShow();  // without bFirstShow nothing changes
    EXPECT_EQ(panel.QuestRecordList[0]->msWave, kept);

    // Choosing a disabled strip has no effect, so no question is current yet.
    panel.QuestRecordList[2]->Select();
    EXPECT_EQ(panel.CurrentQuestionID, "");
    panel.QuestRecordList[1]->Select();
    EXPECT_EQ(panel.CurrentQuestionID, "302");
    EXPECT_TRUE(facade.QX_RC_IsReplaying());
    EXPECT_TRUE(panel.QuestRecordList[0]->QX_RC_ReplayByPercent(50));  // selects it first
    EXPECT_EQ(panel.CurrentQuestionID, "301");

    // a double click on the left part prepares the strip again and chooses it; code 7 redraws
    facade.QX_RC_Replay_Stop();
    // The replay was stopped just before, so the replay seen below must have been started by this
    // double click.
    QTest::mouseDClick(panel.QuestRecordList[1], Qt::LeftButton, {}, QPoint(100, 18));
    EXPECT_EQ(panel.CurrentQuestionID, "302");
    EXPECT_TRUE(facade.QX_RC_IsReplaying());
    panel.QuestRecordList[1]->QX_WM_KY(7);
    EXPECT_EQ(panel.QuestRecordList[1]->iQX_WM_KY, 1);

    // With playing switched off, choosing another strip leaves the current question as it was.
    panel.SetCanPlay(false);
    panel.QuestRecordList[0]->Select();
    EXPECT_EQ(panel.CurrentQuestionID, "302");
    facade.QX_RC_Replay_Stop();

    panel.FreeQuestionList();
    EXPECT_TRUE(panel.QuestRecordList.empty());
    EXPECT_EQ(panel.frmQuestRecord, nullptr);
}

// Keys are typed one at a time: in "12a3" the letter is dropped and typing goes on to give 123,
// while "123456" stops taking digits after 1234.
TEST_F(KYListenPanel, CodeBoxTakesFourDigits) {
    TfrmKYExam_HT panel(&facade);
    struct Case {
        const char* typed;
        const char* kept;
    } cases[] = {{"1234", "1234"}, {"12a3", "123"}, {"123456", "1234"}, {"abc", ""}};
    for (const auto& c : cases) {
        panel.edtCode->clear();
        QTest::keyClicks(panel.edtCode, c.typed);
        EXPECT_EQ(panel.edtCode->text(), c.kept) << c.typed;
    }
}

TEST_F(KYListenPanel, Screenshots) {
    TfrmKYExam_HT panel(&facade);
    panel.show();
    Fill(panel);
    panel.FormShow();
    panel.QuestRecordList[0]->Select();
    // Stopping the replay leaves the first strip chosen but not playing when the pictures are
    // taken.
    facade.QX_RC_Replay_Stop();
    const QStringList saved = QX_SaveScreenshots(QStringLiteral(QX_BINARY_DIR "/screenshots"),
                                                 "ky_listen_panel", [&](QSize screen) {
                                                     // The panel is centred anew for the screen size it
                                                     // is handed, then returned as the only widget to
                                                     // picture.
                                                     panel.move(QX_CentreOn(screen, panel.size()));
                                                     return QList<QWidget*>{&panel};
                                                 });
    EXPECT_EQ(saved.size(), 2);
}

}  // namespace
}  // namespace qx::test
