// Han text in the windows' Latin families is drawn with the simplified-Chinese face even when the
// process locale is C, and Latin text keeps its face. A program of its own: fontconfig reads the
// locale once, so it must be set before the application object exists.
#include "theme/theme.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>

#include <cstdlib>

namespace {

QApplication& appUnderCLocale() {
    static int argc = 1;
    static char name[] = "cjk_fallback_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        ::unsetenv("FC_LANG");
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_CTYPE");
        ::setenv("LANG", "C.UTF-8", 1);
        return new QApplication(argc, argv);  // never destroyed, as in the other theme tests
    }();
    return *a;
}

// The families the text's glyph runs were drawn with, as Qt chose them.
QStringList drawnWith(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns()) families << run.rawFont().familyName();
    return families;
}

TEST(CjkFallback, HanTakesTheSimplifiedChineseFaceAndLatinKeepsItsOwn) {
    appUnderCLocale();
    const QStringList installed = QFontDatabase::families();
    QString sc;
    for (const char* f : {"Noto Sans CJK SC", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei"})
        if (sc.isEmpty() && installed.contains(QString::fromUtf8(f), Qt::CaseInsensitive))
            sc = QString::fromUtf8(f);
    if (sc.isEmpty()) GTEST_SKIP() << "no simplified-Chinese sans face installed";

    const QString han = QString::fromUtf8("门说复骨直");  // shapes that differ between the regions' faces
    const QString latin = QStringLiteral("Login 2026");
    const QFont fonts[] = {QApplication::font(), QFont(QStringLiteral("Tahoma"), 10),
                           QFont(QStringLiteral("Arial"), 10)};
    QStringList latinBefore;
    for (const QFont& f : fonts) latinBefore << drawnWith(f, latin).join(',');

    // Each Latin family's chain names the face Qt gives that family, as Qt itself resolves it
    // (substitutes are held in lower case).
    QStringList faces;
    for (const QFont& f : fonts) {
        QString face = QFontInfo(f).family();
        face.remove(QRegularExpression(QStringLiteral(R"( \[[^\]]*\]$)")));
        faces << face;
    }

    qx::InstallCjkFontSubstitutions();

    for (int i = 0; i < 3; ++i) {
        const QStringList chain = QFont::substitutes(fonts[i].family());
        ASSERT_FALSE(chain.isEmpty()) << fonts[i].family().toStdString();
        EXPECT_EQ(chain.first().toStdString(), faces[i].toLower().toStdString())
            << fonts[i].family().toStdString();
        EXPECT_EQ(chain.last().toLower().toStdString(), sc.toLower().toStdString());
    }
    for (int i = 0; i < 3; ++i) {
        const QFont& f = fonts[i];
        const QStringList hanRuns = drawnWith(f, han);
        ASSERT_EQ(hanRuns.size(), 1) << f.family().toStdString() << ": " << hanRuns.join(',').toStdString();
        EXPECT_EQ(hanRuns.first().toLower().toStdString(), sc.toLower().toStdString())
            << f.family().toStdString();
        EXPECT_EQ(drawnWith(f, latin).join(',').toLower().toStdString(),
                  latinBefore[i].toLower().toStdString())
            << f.family().toStdString();
        // Mixed text: each script in its own face, the Latin one unchanged.
        const QStringList mixed = drawnWith(f, QStringLiteral("A") + han + QStringLiteral("B"));
        EXPECT_TRUE(mixed.contains(sc, Qt::CaseInsensitive)) << mixed.join(',').toStdString();
        EXPECT_TRUE(mixed.contains(latinBefore[i], Qt::CaseInsensitive)) << mixed.join(',').toStdString();
    }
}

}  // namespace
