// The paper and module choice windows: choosing moves the paper list to the chosen record, a
// choice is needed before confirming, the module's papers or parameters follow the bank's mode
// row (a drawn type when it offers both), confirming stores the tactic; and screenshots.
#include "support/waitexam_fixture.h"

#include "model/services/local_param.h"
#include "paperbank/data_set.h"
#include "startup/select/frm_select_module.h"
#include "startup/select/frm_select_paper.h"
#include "views/frame/screenshot.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using qxtest::TWaitExamWorld;

TEST(SelectPaper, PreviewNeedsAChoiceAndMovesTheListToIt) {
    TWaitExamWorld w;
    auto papers = w.bal->TK_GetPaperList();
    ASSERT_EQ(papers->RecordCount(), 3);
    qx::TfrmSelectPaper f(w.presenter, w.session);
    f.SetDataSet(papers.get());
    f.loadpaperlist();
    ASSERT_EQ(f.lstPaperList->count(), 3);
    EXPECT_EQ(f.lstPaperList2, (std::vector<std::string>{"101", "102", "201"}));

    f.btnPreview->click();
    ASSERT_EQ(w.presenter.calls.size(), 1u);
    EXPECT_EQ(w.presenter.calls[0].text, "请选择试卷");
    EXPECT_EQ(w.presenter.calls[0].caption, "提示");
    EXPECT_EQ(f.result(), 0);

    f.lstPaperList->setCurrentRow(2);
    f.btnPreview->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(papers->FieldByName("paperid").AsString(), "201");
}

TEST(SelectPaper, TheKeptWindowShowsModallyAndClosingGivesUp) {
    TWaitExamWorld w;
    w.stu().ModuleName = "计算机应用基础";
    auto papers = w.bal->TK_GetPaperList();
    qx::TfrmSelectPaper kept(w.presenter, w.session);
    qx::TfrmSelectPaper* f = &kept;
    // Between two choices the kept window holds no native window and no pixel buffer; each call
    // shows it again.
    const auto releasedAfterUse = [f] {
        return !f->isVisible() && !f->windowHandle() && !f->testAttribute(Qt::WA_WState_Created);
    };
    bool shown[3] = {};
    QTimer::singleShot(0, [&shown, f] {
        shown[0] = f->isVisible() && f->windowHandle();
        f->lstPaperList->setCurrentRow(1);
        f->lstPaperList->currentItem()->setSelected(true);
        f->btnPreview->click();
    });
    EXPECT_TRUE(f->QX_Show(papers.get()));
    EXPECT_EQ(papers->FieldByName("paperid").AsString(), "102");
    EXPECT_TRUE(w.session.qx_bSelectPaper);
    EXPECT_TRUE(releasedAfterUse());
    // Closing the window: no paper; the lists stay for a later call without a list.
    QTimer::singleShot(0, [&shown, f] {
        shown[1] = f->isVisible() && f->windowHandle();
        f->btnClose->click();
    });
    EXPECT_FALSE(f->QX_Show(nullptr));
    EXPECT_EQ(f->lstPaperList->count(), 3);
    EXPECT_TRUE(releasedAfterUse());
    // From the main window: the kept lists with the paper on display selected.
    QTimer::singleShot(0, [&shown, f] {
        shown[2] = f->isVisible() && f->windowHandle();
        f->btnPreview->click();
    });
    EXPECT_TRUE(f->QX_Show(nullptr, "201"));
    EXPECT_EQ(f->ChosenPaperID(), "201");
    EXPECT_TRUE(releasedAfterUse());
    EXPECT_THAT(shown, ::testing::Each(true));
}

// The sample bank whose first mode row offers papers (type 0) or papers and rules (type 2).
nlohmann::json bankWithModeType(int type) {
    nlohmann::json src = qxtest::SampleBankSource();
    src["modes"][0]["type"] = type;
    return src;
}

struct ModuleWorld {
    TWaitExamWorld w;
    qx::TSelectModuleEnv env;
    explicit ModuleWorld(int modeType = 0) : w(bankWithModeType(modeType)) {
        auto bal = w.bal;
        env.getTKBal = [bal](const qx::TProgressFunc&) { return std::static_pointer_cast<qx::IBAL>(bal); };
        env.encrypt = w.encrypt;
        env.questionEncrypt = "AES";
        env.questionBaseKey = "PK@&RW";
        env.chcId = 1;
        env.tactic = &w.session.g_LocalParam.StuPaperTactic();
        env.presenter = &w.presenter;
        env.randomBelow = w.env.randomBelow;
    }
};

TEST(SelectModule, TheModeRowDecidesWhatIsOfferedAndConfirmingStoresTheTactic) {
    ModuleWorld m;
    qx::TfrmSelectModule f(m.env);
    f.Timer1Timer();
    ASSERT_EQ(f.cmbModuleList->count(), 2);
    EXPECT_EQ(f.cmbModuleList->itemText(0), "计算机应用基础");

    // Paper mode without a paper: refused, the window stays.
    f.btnOk->click();
    EXPECT_EQ(m.w.presenter.calls.back().text, "请选择试卷！");
    EXPECT_EQ(f.result(), 0);

    // The first mode row offers papers 101 and 102 of module 01.
    f.cmbModuleList->setCurrentIndex(0);
    f.cmbModuleListChange();
    ASSERT_EQ(f.lbPaperList->count(), 2);
    EXPECT_EQ(m.env.tactic->StuGetPaperType, 0);
    f.lbPaperList->setCurrentRow(1);
    f.btnOk->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(m.env.tactic->StuModeID, "1");
    EXPECT_EQ(m.env.tactic->StuPaperID, "102");
}

TEST(SelectModule, ARowOfferingBothDrawsTheTypeAndModuleModeNeedsAModule) {
    for (uint32_t drawn : {0u, 1u}) {
        ModuleWorld m(2);
        m.env.randomBelow = [drawn](uint32_t) { return drawn; };
        qx::TSelectModuleCtrl ctrl(m.env);
        std::vector<qx::TSelectItem> items;
        ASSERT_TRUE(ctrl.ModuleChosen("01", items));
        EXPECT_EQ(m.env.tactic->StuGetPaperType, static_cast<int>(drawn));
        // Papers 101 and 102, or the rule of the row.
        EXPECT_EQ(items.size(), drawn == 0 ? 2u : 1u);
    }
    ModuleWorld m;
    qx::TSelectModuleCtrl ctrl(m.env);
    EXPECT_FALSE(ctrl.Confirm(false, std::nullopt, std::nullopt));
    EXPECT_EQ(m.w.presenter.calls.back().text, "请选择模块！");
    EXPECT_TRUE(ctrl.Confirm(false, std::nullopt, "02"));
    EXPECT_EQ(m.env.tactic->StuModeID, "2");
    EXPECT_EQ(m.env.tactic->StuPaperID, "02");
    EXPECT_EQ(m.env.tactic->StuModule, "02");
}

// The module choice is refused when made without its message boxes or its random draw.
TEST(SelectModule, AChoiceWithoutItsPartsIsRefused) {
    qx::TRecordingMessagePresenter presenter;
    const std::function<void(qx::TSelectModuleEnv&)> drops[] = {
        [](qx::TSelectModuleEnv& e) { e.presenter = nullptr; },
        [](qx::TSelectModuleEnv& e) { e.randomBelow = nullptr; },
    };
    for (const auto& drop : drops) {
        qx::TSelectModuleEnv env;
        env.presenter = &presenter;
        env.randomBelow = [](uint32_t) { return 0u; };
        drop(env);
        EXPECT_THROW(qx::TSelectModuleCtrl{env}, std::invalid_argument);
    }
}

TEST(SelectWindows, Screenshots) {
    TWaitExamWorld w;
    w.stu().ModuleName = "计算机应用基础";
    auto papers = w.bal->TK_GetPaperList();
    qx::TfrmSelectPaper paper(w.presenter, w.session);
    paper.SetModuleName("计算机应用基础");
    paper.SetDataSet(papers.get());
    paper.loadpaperlist();
    paper.lstPaperList->setCurrentRow(0);
    ModuleWorld m;
    qx::TfrmSelectModule module(m.env);
    module.Timer1Timer();
    module.cmbModuleList->setCurrentIndex(0);
    module.cmbModuleListChange();
    const QString dir = QString(QX_BINARY_DIR) + "/screenshots";
    EXPECT_EQ(qx::QX_SaveScreenshots(dir, "selectpaper",
                                     [&](QSize s) {
                                         paper.move(qx::QX_CentreOn(s, paper.size()));
                                         return QList<QWidget*>{&paper};
                                     })
                  .size(),
              2);
    EXPECT_EQ(qx::QX_SaveScreenshots(dir, "selectmodule",
                                     [&](QSize s) {
                                         module.move(qx::QX_CentreOn(s, module.size()));
                                         return QList<QWidget*>{&module};
                                     })
                  .size(),
              2);
}

}  // namespace
