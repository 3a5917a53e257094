// Rules pages: MHT and HTML pages in tabs, their pictures as resources, nothing outside the
// page's folder, no context menu; screenshots of the pages as an examinee sees them.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "richtext/qt/rules_page.h"
#include "richtext/support/mht_fixture.h"

namespace {

QApplication& rulesPageApp() {
    static int argc = 1;
    static char name[] = "rules_page_test";
    static char* argv[] = {name, nullptr};
    // Left to the end of the process: destroying it at exit, after windows were shown, races
    // Qt's own static input devices.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

void Write(const QString& path, const std::string& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

QImage Resource(qx::TRulesPageView* view, const QString& url) {
    const QVariant v = view->document()->resource(QTextDocument::ImageResource, QUrl(url));
    if (v.typeId() == QMetaType::QImage) return v.value<QImage>();
    if (v.typeId() == QMetaType::QPixmap) return v.value<QPixmap>().toImage();
    return QImage::fromData(v.toByteArray());
}

struct RulesFolder {
    QTemporaryDir dir;
    QString kcgz, czzn, html;
    RulesFolder() {
        kcgz = dir.filePath("kcgz.mht");
        czzn = dir.filePath("czzn.mht");
        html = dir.filePath("page/ProtocolDef.htm");
        Write(kcgz, qxtest::GbkPictureMht());
        Write(czzn, qxtest::QuotedPrintableMht());
        Write(html,
              qxtest::Gbk(
                  "<html><head><meta charset=\"gbk\"></head><body><p>默认规则</p>"
                  "<img src=\"pic/a.png\"><img src=\"../secret.png\"><img src=\"http://127.0.0.1:9/x.png\">"
                  "</body></html>"));
        Write(dir.filePath("page/pic/a.png"), qxtest::TinyPng());
        Write(dir.filePath("secret.png"), qxtest::TinyPng());
    }
};

TEST(RulesPages, TabsInOrderWithFramedCaptions) {
    rulesPageApp();
    RulesFolder f;
    qx::TRulesPages pages;
    EXPECT_FALSE(pages.isVisibleTo(nullptr));
    QString error;
    EXPECT_TRUE(pages.ReadAndShow_ExamProtocol(QString::fromUtf8(" 考场规则 "), f.kcgz, &error))
        << error.toStdString();
    EXPECT_FALSE(pages.ReadAndShow_ExamProtocol("missing", f.dir.filePath("none.mht"), &error));
    EXPECT_TRUE(pages.ReadAndShow_ExamProtocol(QString::fromUtf8("操作指南"), f.czzn, &error));
    ASSERT_EQ(pages.count(), 2);
    EXPECT_EQ(pages.tabText(0), QString::fromUtf8("    考场规则    "));
    EXPECT_EQ(pages.tabText(1), QString::fromUtf8("    操作指南    "));
    EXPECT_EQ(pages.currentIndex(), 1);  // the page added last is active
    EXPECT_TRUE(pages.PageView(0)->toPlainText().contains(QString::fromUtf8("对号入座")));
    EXPECT_TRUE(pages.PageView(1)->toPlainText().contains(QString::fromUtf8("点击“我已阅读”开始考试")));

    // Broken content adds no tab.
    Write(f.dir.filePath("broken.mht"), "");
    EXPECT_FALSE(pages.ReadAndShow_ExamProtocol("broken", f.dir.filePath("broken.mht"), &error));
    EXPECT_EQ(pages.count(), 2);
    pages.ClearPages();
    EXPECT_EQ(pages.count(), 0);
}

// A page zoomed as it is added reads in the tabs' font plus the zoom, as one zoomed after adding
// did, and keeps it once the tabs show.
TEST(RulesPages, PagesTakeTheZoomBeforeTheirText) {
    rulesPageApp();
    RulesFolder f;
    qx::TRulesPages pages;
    QFont font = pages.font();
    font.setPointSize(12);
    pages.setFont(font);
    pages.SetPageZoom(3);
    ASSERT_TRUE(pages.ReadAndShow_ExamProtocol(QString::fromUtf8("考场规则"), f.kcgz));
    qx::TRulesPageView* view = pages.PageView(0);
    EXPECT_EQ(view->document()->defaultFont().pointSize(), 15);
    pages.resize(600, 400);
    pages.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->document()->defaultFont().pointSize(), 15) << "still zoomed once shown";
    pages.SetPageZoom(0);
    ASSERT_TRUE(pages.ReadAndShow_ExamProtocol(QString::fromUtf8("操作指南"), f.czzn));
    EXPECT_EQ(pages.PageView(1)->document()->defaultFont().pointSize(), 12);
}

// A page takes the width it is shown at before its text, whether the tabs are still hidden (the
// waiting window loads its pages as it shows) or already shown: laid out at a default width first,
// it would be laid out again as the tabs show.
TEST(RulesPages, PagesTakeTheirShownWidthBeforeTheirText) {
    rulesPageApp();
    RulesFolder f;
    QWidget window;
    window.resize(700, 500);
    auto* pages = new qx::TRulesPages(&window);
    pages->setGeometry(20, 10, 600, 400);
    ASSERT_TRUE(pages->ReadAndShow_ExamProtocol(QString::fromUtf8("考场规则"), f.kcgz));  // window hidden
    const qreal hiddenWidth = pages->PageView(0)->document()->pageSize().width();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(pages->ReadAndShow_ExamProtocol(QString::fromUtf8("操作指南"), f.czzn));  // window shown
    const qreal shownWidth = pages->PageView(1)->document()->pageSize().width();
    QCoreApplication::processEvents();
    for (int i : {0, 1}) {
        pages->setCurrentIndex(i);
        QCoreApplication::processEvents();
        qx::TRulesPageView* view = pages->PageView(i);
        EXPECT_EQ(view->width(), pages->currentWidget()->parentWidget()->width()) << i;
        EXPECT_EQ(view->document()->pageSize().width(), view->viewport()->width()) << i;
        EXPECT_EQ(i == 0 ? hiddenWidth : shownWidth, view->viewport()->width())
            << i << " laid out at another width first";
    }
}

// With later pages opened lazily (the waiting window), the first page stays active and a later
// page gets its text, at its shown width, only when the examinee opens it; asking for the page's
// view sets the text too.
TEST(RulesPages, LaterPagesAreLaidOutWhenOpened) {
    rulesPageApp();
    RulesFolder f;
    QWidget window;
    window.resize(700, 500);
    auto* pages = new qx::TRulesPages(&window);
    pages->setGeometry(20, 10, 600, 400);
    pages->SetLaterPagesOpenedLazily(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(pages->ReadAndShow_ExamProtocol(QString::fromUtf8("考场规则"), f.kcgz));
    ASSERT_TRUE(pages->ReadAndShow_ExamProtocol(QString::fromUtf8("操作指南"), f.czzn));
    ASSERT_TRUE(pages->ReadAndShow_ExamProtocol(QString::fromUtf8("默认"), f.html));
    EXPECT_EQ(pages->currentIndex(), 0);
    auto* second = static_cast<qx::TRulesPageView*>(pages->widget(1));
    auto* third = static_cast<qx::TRulesPageView*>(pages->widget(2));
    EXPECT_TRUE(second->document()->isEmpty());
    EXPECT_TRUE(third->document()->isEmpty());
    EXPECT_TRUE(static_cast<qx::TRulesPageView*>(pages->widget(0))
                    ->toPlainText()
                    .contains(QString::fromUtf8("对号入座")));

    pages->setCurrentIndex(1);  // the examinee opens the tab
    QCoreApplication::processEvents();
    EXPECT_TRUE(second->toPlainText().contains(QString::fromUtf8("点击“我已阅读”开始考试")));
    EXPECT_EQ(second->document()->pageSize().width(), second->viewport()->width());
    EXPECT_TRUE(third->document()->isEmpty());
    EXPECT_TRUE(pages->PageView(2)->toPlainText().contains(QString::fromUtf8("默认规则")));
    EXPECT_EQ(Resource(pages->PageView(2), "pic/a.png").size(),
              QSize(2, 1));  // the page's own folder still serves it
}

TEST(RulesPages, PicturesFromThePageOnly) {
    rulesPageApp();
    RulesFolder f;
    qx::TRulesPageView mht;
    ASSERT_TRUE(mht.LoadFile(f.kcgz));
    EXPECT_EQ(Resource(&mht, "kcgz.files/image001.png").size(), QSize(2, 1));
    EXPECT_EQ(Resource(&mht, "cid:logo@qx").pixelColor(1, 0), QColor(0, 0, 255));
    EXPECT_TRUE(Resource(&mht, QUrl::fromLocalFile(f.dir.filePath("secret.png")).toString()).isNull());

    qx::TRulesPageView html;
    ASSERT_TRUE(html.LoadFile(f.html));
    EXPECT_TRUE(html.toPlainText().contains(QString::fromUtf8("默认规则")));
    EXPECT_EQ(Resource(&html, "pic/a.png").size(), QSize(2, 1));
    EXPECT_TRUE(Resource(&html, "../secret.png").isNull());  // outside the page's folder
    EXPECT_TRUE(Resource(&html, QUrl::fromLocalFile(f.dir.filePath("secret.png")).toString()).isNull());
    EXPECT_TRUE(Resource(&html, "http://127.0.0.1:9/x.png").isNull());
}

TEST(RulesPages, RightClickOpensNoMenu) {
    rulesPageApp();
    RulesFolder f;
    qx::TRulesPageView view;
    ASSERT_TRUE(view.LoadFile(f.kcgz));
    view.resize(400, 300);
    view.show();
    bool menuShown = false;
    QTimer::singleShot(300, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuShown = true;
            popup->close();
        }
    });
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, QPoint(50, 50));
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(50, 50),
                        view.viewport()->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(view.viewport(), &e);
    QTest::qWait(400);
    EXPECT_FALSE(menuShown);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(RulesPages, Screenshots) {
    rulesPageApp();
    RulesFolder f;
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        QWidget window;
        window.setStyleSheet("background: white;");
        auto* layout = new QVBoxLayout(&window);
        auto* pages = new qx::TRulesPages;
        layout->addWidget(pages);
        ASSERT_TRUE(pages->ReadAndShow_ExamProtocol(QString::fromUtf8("考场规则"), f.kcgz));
        ASSERT_TRUE(pages->ReadAndShow_ExamProtocol(QString::fromUtf8("操作指南"), f.czzn));
        pages->setCurrentIndex(0);
        window.resize(size);
        window.show();
        QTest::qWait(50);
        const QString dir = QStringLiteral(QX_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        const QString file =
            dir + QStringLiteral("/rules_page_%1x%2.png").arg(size.width()).arg(size.height());
        const QImage shot = window.grab().toImage();
        EXPECT_EQ(shot.size(), size);
        EXPECT_TRUE(shot.save(file)) << file.toStdString();
    }
}

}  // namespace
