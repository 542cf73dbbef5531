/*
 * Checks three helpers: one replaces "@" texts throughout a menu tree, one builds a message from a
 * prefix, a message number and a code, and one picks the larger of two doubles. The expected
 * values also fix the edge cases, such as a lone "@", code -1 and NaN.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <cmath>
#include <limits>
#include <memory>

#include "core/errors/c_exception.h"
#include "core/text/ustring.h"
#include "framework/windows/menu_texts.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

TEST(MenuTexts, TranslatesNestedItemsAndKeepsCommands)
{
    // Qt needs an application object before any widget, and QMenu is one.
    test::ensureApplication();
    QMenu bar;
    QMenu* popup = bar.addMenu(QStringLiteral("@=Tray"));
    QAction* show = popup->addAction(QStringLiteral("@SHOW_APPNAME..."));
    show->setData(1007);
    QAction* quit = popup->addAction(QStringLiteral("@QUIT_APPNAME"));
    quit->setData(1);
    popup->addSeparator();
    QAction* plain = popup->addAction(QStringLiteral("Plain"));
    QMenu* sub = popup->addMenu(QStringLiteral("@SETTINGS:"));
    QAction* inner = sub->addAction(QStringLiteral("@=Inner"));
    QAction* lone = popup->addAction(QStringLiteral("@"));

    translateMenu(&bar);
    // A null menu is accepted and does nothing.
    translateMenu(nullptr);

    EXPECT_EQ(popup->title().toStdString(), "Tray");
    EXPECT_EQ(show->text().toStdString(), "Show Pelrano...");
    EXPECT_EQ(show->data().toInt(), 1007);
    EXPECT_EQ(quit->text().toStdString(), "Quit Pelrano");
    EXPECT_EQ(quit->data().toInt(), 1);
    EXPECT_EQ(plain->text().toStdString(), "Plain");
    EXPECT_EQ(sub->title().toStdString(), "Settings:");
    EXPECT_EQ(inner->text().toStdString(), "Inner");
    EXPECT_EQ(lone->text().toStdString(), "@");
    // Six entries, separator and submenu included: translation changes texts in place and keeps
    // the order.
    ASSERT_EQ(popup->actions().size(), 6);
    EXPECT_TRUE(popup->actions()[2]->isSeparator());
    EXPECT_EQ(popup->actions()[4]->menu(), sub);
}

TEST(MenuTexts, ExceptionText)
{
    // A prefix is followed by ": ", then the message text, then a space and the code unless it is
    // -1. Number 0 has no text, hence the two spaces before 5.
    const struct {
        const char* prefix;
        std::int32_t messageNumber;
        std::int32_t code;
        const char* text;
    } cases[] = {
        {"", 12, -1, "An error occurred"},
        {"Error loading email message", 0, 5, "Error loading email message:  5"},
        {"", 0, -1, ""},
        {"Job", 13, 2, "Job: An OS error occurred 2"},
        {"", 0, -7, " -7"},
    };
    for (const auto& c : cases) {
        // The old content must be replaced, not appended to.
        UString text("old");
        exceptionText(text, CException(c.code, c.messageNumber), c.prefix);
        EXPECT_EQ(utf8Of(text), c.text) << c.prefix << c.messageNumber;
    }
}

TEST(MenuTexts, MaxDouble)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(maxDouble(2, 1), 2);
    EXPECT_EQ(maxDouble(1, 2), 2);
    // When neither argument compares greater, the second is returned: NaN here, 1 in the next
    // line, and -0.0 for the two zeros, which only signbit can tell apart.
    EXPECT_TRUE(std::isnan(maxDouble(1, nan)));
    EXPECT_EQ(maxDouble(nan, 1), 1);
    EXPECT_TRUE(std::signbit(maxDouble(0.0, -0.0)));
}

} // namespace
} // namespace pelrano
