#include "theme/scroll_area_accessible.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <typeinfo>

namespace {

void scrollAreaApp() {
    static int argc = 1;
    static char name[] = "scroll_area_accessible_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down after main has returned crashes in its font caches.
    if (!QApplication::instance()) new QApplication(argc, argv);
}

// A screen reader counts a scroll area's children, a scroll bar goes away, and it asks for the
// last one it counted: the answer is none, not a read past the list. The views built on a scroll
// area keep Qt's own interfaces.
TEST(ScrollAreaAccessible, AChildAskedForPastTheCountIsNoneAndViewsKeepTheirOwn) {
    scrollAreaApp();
    qx::InstallScrollAreaAccessibility();
    qx::InstallScrollAreaAccessibility();  // once is enough
    QScrollArea area;
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setWidget(new QLabel("作答区"));
    area.resize(200, 100);
    area.show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&area);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(typeid(*iface), typeid(QAccessibleWidget));
    EXPECT_EQ(iface->role(), QAccessible::Client);
    const int counted = iface->childCount();
    ASSERT_GT(counted, 0);
    for (int i = 0; i < counted; ++i) EXPECT_NE(iface->child(i), nullptr) << i;
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < counted + 64; ++i) (void)iface->child(i);
    EXPECT_EQ(iface->child(counted + 64), nullptr);
    EXPECT_EQ(iface->child(-1), nullptr);

    QTextEdit edit;
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(&edit);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(typeid(*text), typeid(QAccessibleWidget));
    EXPECT_EQ(text->role(), QAccessible::EditableText);
}

}  // namespace
