/*
 * Builds a small Qt dialog and drives it through QtWindowTree, both from a worker thread and from
 * the application's own thread. The tree's calls name a widget by a handle, which handle() makes
 * from the widget's address. Calls from the worker go through fromAnotherThread, which serves the
 * main thread's events until the worker is done, so the results are compared only after it
 * returns. The second test deletes a widget and uses its old handle, where the tree must answer
 * with empty values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include "framework/automation/qt_window_tree.h"
#include "framework/loop/virtual_keys.h"

namespace pelrano::test {
namespace {

class QtWindowTreeTest : public ::testing::Test {
protected:
    // The dialog is the parent or ancestor of the other widgets and deletes them with itself, so
    // the raw pointers below own nothing. The class names and control ids set as properties are
    // what the tests read back through the tree.
    QtWindowTreeTest()
    {
        dialog = std::make_unique<QDialog>();
        dialog->setWindowTitle(QStringLiteral("Print"));
        dialog->setProperty("automationClass", QStringLiteral("#32770"));
        auto* layout = new QVBoxLayout(dialog.get());
        box = new QWidget(dialog.get());
        box->setProperty("controlId", 1001);
        auto* boxLayout = new QVBoxLayout(box);
        list = new QListWidget(box);
        list->addItems({QStringLiteral("pdf"), QStringLiteral("ipp")});
        list->setCurrentRow(0);
        boxLayout->addWidget(list);
        edit = new QLineEdit(QStringLiteral("17"), dialog.get());
        // With the cursor in front of "17", Delete eats the text from its start and a typed
        // character lands before it; both tests rely on this.
        edit->setCursorPosition(0);
        edit->setProperty("controlId", 1153);
        ok = new QPushButton(QStringLiteral("OK"), dialog.get());
        ok->setProperty("automationClass", QStringLiteral("Button"));
        ok->setProperty("controlId", 1);
        QObject::connect(ok, &QPushButton::clicked, [this] { ++clicks; });
        layout->addWidget(box);
        layout->addWidget(edit);
        layout->addWidget(ok);
        dialog->show();
    }

    WindowHandle handle(QWidget* widget) { return reinterpret_cast<WindowHandle>(widget); }

    // Runs the calls on a second thread while this thread serves its events, as a dialog's
    // modal loop does.
    void fromAnotherThread(const std::function<void()>& calls)
    {
        QEventLoop loop;
        // The quit is queued to the loop's thread, so it waits for exec() even when the worker
        // finishes first. A direct quit() before exec() would be lost and the loop would then not
        // end.
        std::thread worker([&] {
            calls();
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        loop.exec();
        // The worker uses calls and loop by reference, so it must have ended before this function
        // returns.
        worker.join();
    }

    QtWindowTree tree;
    std::unique_ptr<QDialog> dialog;
    QWidget* box = nullptr;
    QListWidget* list = nullptr;
    QLineEdit* edit = nullptr;
    QPushButton* ok = nullptr;
    int clicks = 0;
};

TEST_F(QtWindowTreeTest, AnotherThreadSeesAndDrivesTheWidgets)
{
    // The worker fills these variables and this thread reads them after the join, so they need no
    // lock.
    std::vector<WindowHandle> top;
    std::vector<WindowHandle> below;
    std::string dialogClass, okClass, title, row;
    std::int32_t okId = 0;
    int count = 0;
    bool clicked = false;
    bool selected = false;
    std::int64_t process = 0;
    fromAnotherThread([&] {
        top = tree.topLevelWindows();
        below = tree.descendants(handle(dialog.get()));
        dialogClass = tree.windowClass(handle(dialog.get()));
        okClass = tree.windowClass(handle(ok));
        okId = tree.controlId(handle(ok));
        title = tree.windowText(handle(dialog.get()));
        process = tree.processOf(handle(dialog.get()));
        // Two Deletes empty the field of "17", and the two characters then make "12".
        tree.keyDown(handle(edit), kVkDelete);
        tree.keyDown(handle(edit), kVkDelete);
        tree.character(handle(edit), '1');
        tree.character(handle(edit), '2');
        count = tree.listCount(handle(list));
        row = tree.listText(handle(list), 1);
        selected = tree.listSelect(handle(list), 1);
        clicked = tree.click(handle(ok));
    });
    EXPECT_NE(std::find(top.begin(), top.end(), handle(dialog.get())), top.end());
    // Depth first: the box, then the list inside it, before the field.
    const auto at = [&](QWidget* w) {
        // A widget that is missing gives below.size(). The last comparison therefore proves that
        // the field was found, and the two before it then prove the same for the box and the list.
        return std::find(below.begin(), below.end(), handle(w)) - below.begin();
    };
    EXPECT_LT(at(box), at(list));
    EXPECT_LT(at(list), at(edit));
    EXPECT_LT(at(edit), static_cast<std::ptrdiff_t>(below.size()));
    EXPECT_EQ(dialogClass, "#32770");
    EXPECT_EQ(okClass, "Button");
    EXPECT_EQ(okId, 1);
    EXPECT_EQ(title, "Print");
    EXPECT_EQ(process, tree.ownProcess());
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(row, "ipp");
    EXPECT_TRUE(selected);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(clicks, 1);
}

TEST_F(QtWindowTreeTest, AWindowThatHasGoneIsHarmless)
{
    // The handle is taken while the button lives; afterwards it is just a number that no longer
    // belongs to a widget.
    const WindowHandle gone = handle(ok);
    delete ok;
    ok = nullptr;
    EXPECT_EQ(tree.windowClass(gone), "");
    EXPECT_EQ(tree.controlId(gone), 0);
    EXPECT_EQ(tree.processOf(gone), 0);
    EXPECT_FALSE(tree.click(gone));
    EXPECT_TRUE(tree.descendants(gone).empty());
    // A live widget that is not a list counts as -1, which keeps it apart from an empty list.
    EXPECT_EQ(tree.listCount(handle(edit)), -1);
    // The list has rows 0 and 1, so row 5 is refused.
    EXPECT_FALSE(tree.listSelect(handle(list), 5));
    // On the application's thread the calls act directly.
    tree.character(handle(edit), 'x');
    EXPECT_EQ(edit->text(), QStringLiteral("x17"));
}

} // namespace
} // namespace pelrano::test
