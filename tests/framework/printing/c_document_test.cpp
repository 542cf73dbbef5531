/*
 * Tests how documents and directors close, when they ask about saving, how print ranges are fitted
 * to the pages, who owns the last task and how the open command works. Message boxes and log lines
 * are caught by hooks, so a test supplies the answer and reads the question that was put.
 * TestDocument scripts the outcome of saving, and its PagedPane supplies a page grid of chosen
 * size and records the range that reaches it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/c_exception.h"
#include "core/text/app_hooks.h"
#include "framework/dialogs/message_box.h"
#include "framework/printing/c_document.h"
#include "framework/printing/c_printer.h"
#include "framework/support/desktop_fixture.h"

namespace pelrano {
namespace {

using test::DesktopTest;
using test::WindowDirector;

// A pane whose content is a grid of pages, recording the print range it was given.
class PagedPane : public CPane {
public:
    PagedPane(CView* enclosure, std::int16_t rows, std::int16_t columns)
        : CPane(enclosure, enclosure, 100, 100, 0, 0, SizingMode::fixed, SizingMode::fixed), m_rows(rows),
          m_columns(columns)
    {
    }
    // Hands the fixed grid to the printer, which makes rows x columns the page count that the
    // document's range and limit checks work with.
    void BeforePrinting(CPrinter& printer, std::int32_t, std::int32_t) override
    {
        printer.ComputePages(m_rows, m_columns);
    }
    void StartPrinting(std::int32_t first, std::int32_t last) override { range = {first, last}; }
    std::pair<std::int32_t, std::int32_t> range{0, 0};

private:
    std::int16_t m_rows, m_columns;
};

class TestDocument : public CDocument {
public:
    // The window comes first because the pane needs it as its enclosure. The virtual BuildWindow
    // may be called here since the object is already a TestDocument at this point; from the base
    // constructor the override would not be reached.
    explicit TestDocument(const char* title, std::int16_t rows = 1, std::int16_t columns = 1)
        : CDocument(true)
    {
        BuildWindow();
        GetWindow()->SetTitle(title);
        pane = new PagedPane(GetWindow(), rows, columns);
        SetMainPane(pane);
    }
    void BuildWindow() override
    {
        Rect place{10, 10, 300, 200};
        SetWindow(new CWindow(&place, true, 0, false, this));
    }
    // Counts the attempt before answering, so a failed save counts as well.
    bool SaveDocument() override
    {
        ++saves;
        return saveSucceeds;
    }
    PagedPane* pane = nullptr;
    int saves = 0;
    bool saveSucceeds = true;
};

class DocumentTest : public DesktopTest {
protected:
    // The hook captures the fixture, so it is removed before the fixture goes away; a later
    // message box would otherwise call into a dead object.
    void TearDown() override
    {
        setMessageBoxHook(nullptr);
        DesktopTest::TearDown();
    }
    std::vector<std::string> questions;
    // Answers each later message box with the given value and keeps its text as "title|message".
    // The low four bits of the style select the set of buttons, so the mask leaves other style
    // flags out of the comparison.
    void answerWith(int answer)
    {
        setMessageBoxHook(
            [this, answer](std::string_view message, std::string_view title, std::uint32_t style) {
                questions.push_back(std::string(title) + "|" + std::string(message));
                EXPECT_EQ(style & 0xF, kMessageBoxYesNoCancel);
                return answer;
            });
    }
};

TEST_F(DocumentTest, TheSaveQuestionDecidesWhetherAChangedDocumentCloses)
{
    struct Case {
        int answer;
        bool quitting;
        bool saveSucceeds;
        bool closes;
        int saves;
    };
    // Yes closes only if the save succeeds, No closes without saving, and Cancel keeps the
    // document open without trying to save. The quitting flag changes just the last word of the
    // question.
    const Case cases[] = {
        {kAnswerYes, false, true, true, 1},
        {kAnswerYes, true, false, false, 1},
        {kAnswerNo, false, true, true, 0},
        {kAnswerCancel, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        questions.clear();
        auto* document = new TestDocument("Report");
        document->saveSucceeds = c.saveSucceeds;
        document->SetChanged(true);
        answerWith(c.answer);
        const int savesBefore = document->saves;
        const bool closed = document->Close(c.quitting);
        EXPECT_EQ(closed, c.closes);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], std::string("Report|Save changes to \"Report\" before \"") +
                                    (c.quitting ? "quitting" : "closing") + "\"?");
        // The document is read only after a refused close; once Close has answered true the
        // pointer is not used again. Clearing the changed flag lets the second Close pass without
        // a question, which the hook would still answer with the same refusal or failed save.
        if (!closed) {
            EXPECT_EQ(document->saves - savesBefore, c.saves);
            document->SetChanged(false);
            EXPECT_TRUE(document->Close(false));
        }
    }
    EXPECT_EQ(desktop->CountWindows(), 0);
}

TEST_F(DocumentTest, WithoutConfirmationOrInServiceModeNobodyIsAsked)
{
    // Cancel would refuse the close, so the true answers below can only come about if the question
    // is not put.
    answerWith(kAnswerCancel);
    auto* silent = new TestDocument("Silent");
    silent->SetConfirmSave(false);
    silent->SetChanged(true);
    int saves = 0;
    silent->saveSucceeds = true;
    // AskBeforeClose decides and saves but does not close, so the save count can still be read
    // from the document afterwards.
    EXPECT_TRUE(silent->AskBeforeClose(false));
    saves = silent->saves;
    EXPECT_EQ(saves, 1) << "saved without asking";
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(silent->Close(false));

    std::vector<std::string> lines;
    // In service mode the question goes to the log instead of a message box. The hook refers to
    // the local lines and has to be removed before they go out of scope.
    setLogLineHook([&lines](std::string_view line, bool) { lines.emplace_back(line); });
    setServiceMode(true);
    auto* service = new TestDocument("Service");
    service->SetChanged(true);
    EXPECT_TRUE(service->AskBeforeClose(true)) << "closes without saving";
    EXPECT_EQ(service->saves, 0);
    EXPECT_TRUE(questions.empty());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Save changes to \"Service\" before \"quitting\"?");
    setServiceMode(false);
    setLogLineHook(nullptr);
}

TEST_F(DocumentTest, PrintRangesKeepWithinThePages)
{
    struct Case {
        std::int16_t rows, columns;
        std::int32_t first, last;
        std::pair<std::int32_t, std::int32_t> want;
    };
    // With 10 pages, 5 to 2 is put in order as 2 to 5 and 1 to 50 is cut to 1 to 10. The 5 x 2
    // grid also has 10 pages, so page 3 alone stays as it is.
    const Case cases[] = {
        {10, 1, 5, 2, {2, 5}},
        {10, 1, 1, 50, {1, 10}},
        {5, 2, 3, 3, {3, 3}},
    };
    for (const Case& c : cases) {
        auto* document = new TestDocument("Pages", c.rows, c.columns);
        std::int32_t first = c.first;
        std::int32_t last = c.last;
        // The range is corrected in place, and the pane's StartPrinting must be told the corrected
        // one, not the one asked for.
        document->BeginPrintRange(&first, &last);
        EXPECT_EQ(std::make_pair(first, last), c.want);
        EXPECT_EQ(document->pane->range, c.want);
        EXPECT_TRUE(document->Close(false));
    }

    // The limit lies between 999 and 1000 pages: 40 x 25 = 1000 raises the failure, 37 x 27 = 999
    // is still counted.
    auto* huge = new TestDocument("Huge", 40, 25);
    try {
        huge->CountPages();
        ADD_FAILURE() << "1000 pages counted";
    } catch (const CException& e) {
        EXPECT_EQ(e.code, 128);
        EXPECT_EQ(e.messageNumber, 4);
    }
    auto* largest = new TestDocument("Largest", 37, 27);
    EXPECT_EQ(largest->CountPages(), 999);
}

TEST_F(DocumentTest, DirectorsCloseOnlyWhenEverySubDirectorAgrees)
{
    // A window-less director with two sub-directors; the second refuses.
    auto* parent = new CDirector(app.get());
    auto* first = new WindowDirector(parent, {10, 10, 100, 100});
    auto* second = new WindowDirector(parent, {110, 10, 200, 100});
    second->refuseClose = true;
    EXPECT_FALSE(parent->Close(false));
    EXPECT_EQ(second->closeCalls, 1);
    EXPECT_GE(parent->CountDirectors(), 1) << "the refusing one stays, and its supervisor";
    EXPECT_EQ(app->CountDirectors(), 1);

    // A close asked while a close runs answers false.
    second->refuseClose = false;
    // Starts as true, so the false expected later must have been written by the inner call.
    bool nested = true;
    struct Reentrant : WindowDirector {
        using WindowDirector::WindowDirector;
        std::function<void()> during;
        bool Close(bool quitting) override
        {
            // The callback is emptied before it runs, so it runs once even if the close it starts
            // comes back to this director.
            if (during)
                std::exchange(during, nullptr)();
            return WindowDirector::Close(quitting);
        }
    };
    auto* third = new Reentrant(parent, {210, 10, 300, 100});
    third->during = [&] { nested = parent->Close(false); };
    EXPECT_TRUE(parent->Close(false));
    EXPECT_FALSE(nested);
    EXPECT_EQ(app->CountDirectors(), 0);
    (void)first;

    // Closing the last sub-director of a window-less director closes that director too.
    auto* lonely = new CDirector(app.get());
    auto* only = new WindowDirector(lonely, {10, 10, 100, 100});
    EXPECT_EQ(app->LastDirector(), lonely);
    // The close starts at the window here, not at a director, and has to travel up: the window's
    // director goes first, then its supervisor, which has no other sub-director left.
    only->GetWindow()->Close();
    EXPECT_EQ(app->CountDirectors(), 0);
    EXPECT_EQ(app->LastDirector(), nullptr);
}

TEST_F(DocumentTest, UndoBelongsOnlyToTheFrontWindowThatDidIt)
{
    auto* back = new TestDocument("Back");
    auto* front = new TestDocument("Front");
    // The task marks its document as changed and makes that document's window the last task's
    // window. OwnsLastTask needs this window to be in front as well, and Front, made later, covers
    // it until Select brings Back forward.
    back->Notify(std::make_unique<CTask>(1));
    EXPECT_TRUE(back->IsChanged());
    EXPECT_EQ(lastTaskWindow(), back->GetWindow());
    EXPECT_FALSE(back->OwnsLastTask()) << "not the front window";
    EXPECT_FALSE(front->OwnsLastTask());
    back->GetWindow()->Select();
    EXPECT_TRUE(back->OwnsLastTask());
    back->RevertChanged();
    EXPECT_FALSE(back->IsChanged());
}

TEST(OpenCommand, AsksForAFileBeforeOpening)
{
    struct Opening : CApplication {
        bool choose = false;
        std::vector<std::string> opened;
        bool ChooseFile(std::string& name, std::uint32_t& type) override
        {
            // The name is filled in even when the answer is false, so the test shows that the
            // command goes by the answer and not by whether a name is present.
            name = "/tmp/x.pdf";
            type = 7;
            return choose;
        }
        void OpenDocument(std::string_view name, std::uint32_t) override { opened.emplace_back(name); }
    };
    test::ensureApplication();
    Opening opening;
    opening.IApplication();
    opening.ExecuteCommand(3);
    EXPECT_TRUE(opening.opened.empty()) << "nothing chosen";
    opening.choose = true;
    opening.ExecuteCommand(3);
    EXPECT_EQ(opening.opened, (std::vector<std::string>{"/tmp/x.pdf"}));
    opening.DisposeResources();
}

} // namespace
} // namespace pelrano
