// Screenshots of the main exam window on the sample practice paper and of its dialogs, at the
// two desktop sizes, for a person to look at.
#include "session/mainwin/call_alone_hand.h"
#include "session/mainwin/main_form.h"
#include "session/mainwin/ope_hint.h"
#include "session/mainwin/paper_check.h"
#include "session/support/fake_main_form_model.h"

#include "files/service_registration.h"
#include "fixtures/sample_bank.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "platform/storage/temp_files.h"
#include "platform/support/scratch_dir.h"
#include "theme/theme.h"
#include "views/frame/screenshot.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace qx {
namespace {

namespace fs = std::filesystem;

QApplication& app() {
    static int argc = 1;
    static char name[] = "mainwin_screens_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        auto* created = new QApplication(argc, argv);
        InstallCjkFontSubstitutions();
        return created;
    }();
    return *a;
}

class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        fs::create_directories(d / "tmp");
        platform::SetTempFiles(&temps);
        SetMessagePresenter(&presenter);
        TQXPubLib::ResetInstanceForTest();
        RegisterFilesServices(TQXPubLib::Instance());
        test::FillSamplePractice(model);
        model.sessionFolder = d / "session/";
        // Some answers and a mark, so that every tile look shows.
        model.parts[0].questions[0].answered = true;
        model.parts[0].questions[1].answered = true;
        model.parts[0].questions[1].marked = true;
        model.parts[1].questions[0].answered = true;
        model.currentFlow = 2;
        w = std::make_unique<Tfrmmain>(model);
        // The question views come from the view layer; a stand-in shows where they go.
        auto* stand = new QLabel(
            "1. 下列设备中，属于输出设备的是（　）。\n\nA. 键盘    B. 鼠标    C. 打印机    D. 扫描仪",
            w->QuestionViewHost());
        stand->setFont(QX_Font("宋体", 14));
        stand->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        stand->setContentsMargins(24, 24, 24, 24);
        w->QuestionViewHost()->layout()->addWidget(stand);
        w->Init();
        w->show();
    }
    void TearDown() override {
        w.reset();
        TQXPubLib::ResetInstanceForTest();
        SetMessagePresenter(nullptr);
        platform::SetTempFiles(nullptr);
    }
    void shoot(const QString& name, const std::function<QList<QWidget*>(QSize)>& extra = {}) {
        const QStringList paths = QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", name, [&](QSize s) {
            w->setGeometry(QRect(QPoint(0, 0), s));
            QApplication::processEvents();
            w->Changed(mfcAll);
            // Let the deferred fitting and the layouts it asks for run, as the event loop would.
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            QList<QWidget*> list{w.get()};
            if (extra) list += extra(s);
            return list;
        });
        EXPECT_EQ(paths.size(), 2) << name.toStdString();
    }

    test::ScratchDir d;
    platform::FakeTempFiles temps{d / "tmp/"};
    TRecordingMessagePresenter presenter;
    test::TFakeMainFormModel model;
    std::unique_ptr<Tfrmmain> w;
};

TEST_F(Screens, BoardAndQuestionPage) { shoot("mainwin_board"); }

TEST_F(Screens, PartsPageWithTheSummaryGrid) {
    model.parts[0].locked = true;
    w->ShowClient(false, -1);
    shoot("mainwin_parts");
}

TEST_F(Screens, WorkedExample) {
    int samplePart = -1;
    for (size_t i = 0; i < model.parts.size(); ++i)
        if (!model.parts[i].sampleBase64Zip.empty()) samplePart = static_cast<int>(i);
    ASSERT_GE(samplePart, 0);
    w->ShowClient(false, samplePart);
    ASSERT_TRUE(w->pnlWebBro->isVisible());
    shoot("mainwin_sample");
    w->tmrSample.stop();
}

TEST_F(Screens, PaperCheck) {
    model.flags.paperShowWay = "ab";
    for (size_t i = 0; i < model.parts.size(); ++i)
        for (auto& q : model.parts[i].questions) q.obligatory = i < 4;
    TfrmPaperCheck dlg(model, w.get());
    dlg.show();
    shoot("mainwin_papercheck", [&](QSize s) {
        dlg.move(QX_CentreOn(s, dlg.size()));
        return QList<QWidget*>{&dlg};
    });
}

TEST_F(Screens, PasswordDialog) {
    TfrmCallAloneHand dlg;
    dlg.SetCaption("  监考员单机收卷");
    dlg.edtPsw->setText("mwzq");
    dlg.show();
    shoot("mainwin_password", [&](QSize s) {
        dlg.move(QX_CentreOn(s, dlg.size()));
        return QList<QWidget*>{&dlg};
    });
}

TEST_F(Screens, OperationHint) {
    fs::create_directories(d / "stu/0001/5001");
    model.folder.VirtualDisk = "Y";
    model.folder.realRoot = d / "stu/0001/";
    model.curOpeQuestID = "5001";
    model.leftSeconds = 3725;
    Tfrmopehint hint(model, w.get());
    hint.showquesthint("5001");
    hint.rv->setHtml(QString::fromStdString(
        "<p>打开考生文件夹下的文档“通知.docx”，完成以下操作：</p><p>1. 将标题设置为黑体、二号、居中；</p>"
        "<p>2. 正文首行缩进 2 字符，行距 1.5 倍；</p><p>3. 保存文档。</p>"));
    hint.show();
    shoot("mainwin_hint", [&](QSize s) {
        hint.move(s.width() - hint.width() - 2, s.height() - hint.height() - 2);
        return QList<QWidget*>{&hint};
    });
}

}  // namespace
}  // namespace qx
