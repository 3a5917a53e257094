// The start-up read-ahead: rules pages read on a worker are handed over once and show exactly as a
// page read on the spot; whatever it cannot serve (a page not asked for, missing, not a page, or
// changed since it was read) is left to the window, which reads it and reports it as before.
#include "startup/waitexam/start_read_ahead.h"
#include "richtext/qt/rules_page.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTextDocument>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

QApplication& readAheadApp() {
    static int argc = 1;
    static char name[] = "start_read_ahead_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

class StartReadAhead : public ::testing::Test {
protected:
    void SetUp() override {
        readAheadApp();
        std::string tmpl = (fs::temp_directory_path() / "qxreadahead.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl + "/";
        for (const char* page : {"kcgz.mht", "czzn.mht"})
            fs::copy_file(std::string(QX_SOURCE_DIR) + "/share/client/" + page, dir + page);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static void write(const std::string& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    std::string dir;
};

TEST_F(StartReadAhead, PagesAreHandedOverOnceAndShowAsPagesReadOnTheSpot) {
    const std::vector<std::string> pages = qx::QX_PracticeRulesPages(dir);
    ASSERT_EQ(pages, (std::vector<std::string>{dir + "kcgz.mht", dir + "czzn.mht"}));
    qx::TStartReadAhead ahead(pages);
    EXPECT_FALSE(ahead.AllTaken());
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        std::optional<qx::rtf::TMhtDocument> doc = ahead.Take(page);
        ASSERT_TRUE(doc.has_value());
        EXPECT_FALSE(ahead.Take(page).has_value());  // once

        qx::TRulesPages shown, read;
        ASSERT_TRUE(shown.ReadAndShow_ExamProtocol("规则", QString::fromStdString(page), nullptr, &*doc));
        ASSERT_TRUE(read.ReadAndShow_ExamProtocol("规则", QString::fromStdString(page)));
        const QTextDocument* a = shown.PageView(0)->document();
        const QTextDocument* b = read.PageView(0)->document();
        EXPECT_FALSE(b->toPlainText().isEmpty());
        EXPECT_EQ(a->toHtml(), b->toHtml());
    }
    EXPECT_TRUE(ahead.AllTaken());
}

// Each case: what happens to kcgz.mht before the worker reads it, or after (once the worker is
// done); the window then reads the file itself, with the same result as without a read-ahead.
TEST_F(StartReadAhead, WhatItCannotServeIsLeftToTheWindow) {
    struct TCase {
        const char* name;
        std::function<void(const std::string&page)> before, after;
        bool windowShowsIt;
    };
    const auto rewrite = [](const std::string& p) {
        write(p, "MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<p>new rules</p>");
    };
    const std::vector<TCase> cases = {
        {"missing", [](const std::string& p) { fs::remove(p); }, {}, false},
        {"not a page", [](const std::string& p) { write(p, "plain text, no MIME header"); }, {}, false},
        {"changed after it was read", {}, rewrite, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const std::string page = dir + "kcgz.mht";
        if (c.before) c.before(page);
        {
            qx::TStartReadAhead ahead({dir + "czzn.mht", page});
            EXPECT_FALSE(ahead.Take(dir + "other.mht").has_value());  // not asked for
            ASSERT_TRUE(ahead.Take(dir + "czzn.mht").has_value());    // the worker is done now
            if (c.after) c.after(page);
            EXPECT_FALSE(ahead.Take(page).has_value());
        }
        qx::TRulesPages window;
        QString error;
        EXPECT_EQ(window.ReadAndShow_ExamProtocol("规则", QString::fromStdString(page), &error),
                  c.windowShowsIt);
        if (c.windowShowsIt) EXPECT_TRUE(window.PageView(0)->document()->toPlainText().contains("new rules"));
        else EXPECT_FALSE(error.isEmpty());
    }
}

// The step given to run first (another library's loading in the client) runs on the worker and
// is done before any page is read; one that fails leaves every page to the window.
TEST_F(StartReadAhead, AFirstStepRunsOnTheWorkerBeforeThePagesAreRead) {
    const std::string page = dir + "kcgz.mht";
    std::thread::id ranOn;
    {
        qx::TStartReadAhead ahead({page}, [&] {
            ranOn = std::this_thread::get_id();
            write(page, "MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<p>new rules</p>");
        });
        std::optional<qx::rtf::TMhtDocument> doc = ahead.Take(page);
        ASSERT_TRUE(doc.has_value());
        qx::TRulesPages window;
        ASSERT_TRUE(window.ReadAndShow_ExamProtocol("规则", QString::fromStdString(page), nullptr, &*doc));
        EXPECT_TRUE(window.PageView(0)->document()->toPlainText().contains("new rules"));
    }
    EXPECT_NE(ranOn, std::thread::id());
    EXPECT_NE(ranOn, std::this_thread::get_id());

    qx::TStartReadAhead failing({page}, [] { throw std::runtime_error("no library"); });
    EXPECT_FALSE(failing.Take(page).has_value());
}

TEST_F(StartReadAhead, TheRunsReadAheadServesItsPagesOnceAndANewRunReplacesIt) {
    EXPECT_TRUE(qx::QX_StartReadAhead(dir, true));
    qx::QX_StartReadAhead(dir, true);  // a second run in the same process starts anew
    EXPECT_TRUE(qx::QX_TakeReadAheadPage(dir + "kcgz.mht").has_value());
    EXPECT_FALSE(qx::QX_TakeReadAheadPage(dir + "kcgz.mht").has_value());
    EXPECT_TRUE(qx::QX_TakeReadAheadPage(dir + "czzn.mht").has_value());
    // A run that is not the practice launcher reads no page ahead.
    EXPECT_FALSE(qx::QX_StartReadAhead(dir, false));
    EXPECT_FALSE(qx::QX_TakeReadAheadPage(dir + "kcgz.mht").has_value());
}

}  // namespace
