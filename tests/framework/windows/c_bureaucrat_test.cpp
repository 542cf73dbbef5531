/*
 * Sends commands, keys, notices and finished tasks into a handler chain and checks how far they
 * climb. The fixture links view, window, director and top in that order, and the links write to
 * one shared log, so its entries show both who was reached and when. Tasks travel upwards by
 * unique_ptr until a link keeps them. The current command target is global state, which the
 * fixture points at the top before a test and clears after it.
 */
#include "framework/windows/c_bureaucrat.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/loop/idle_sleep.h"
#include "framework/support/notice_recorder.h"

namespace pelrano {
namespace {

using test::codeText;
using test::NoticeRecorder;
using Texts = std::vector<std::string>;

// A link of the chain that logs what reaches it, handles the commands it is given and can
// refuse to resign.
class Link : public CBureaucrat {
public:
    // The log is held by reference and must outlive the link.
    Link(std::string name, CBureaucrat* next, std::vector<std::string>& log)
        : CBureaucrat(next), name(std::move(name)), m_log(log)
    {
    }
    void ExecuteCommand(std::int32_t command) override
    {
        // Logged before the decision, so the link that handles a command appears in the log as the
        // last one reached.
        m_log.push_back(name + " cmd " + std::to_string(command));
        if (command != handles)
            CBureaucrat::ExecuteCommand(command);
    }
    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override
    {
        // std::to_string writes the character as its number: u'a' appears as 97.
        m_log.push_back(name + " key " + std::to_string(character) + "/" + std::to_string(keyCode));
        CBureaucrat::HandleKeyDown(character, keyCode, event);
    }
    void DependencyChanged(CCollaborator*, NotificationCode reason, void* info) override
    {
        m_log.push_back(name + " heard " + codeText(reason) + (info == nullptr ? " null" : ""));
        // The sender is dropped on the way up, so links further on hear the reason and the info
        // but not who sent them.
        CBureaucrat::DependencyChanged(nullptr, reason, info);
    }
    // BecomeTarget(false) is the request to resign. Refusing returns before the base class is
    // called, so the target stays as it was.
    bool BecomeTarget(bool become) override
    {
        if (!become && refuseToResign)
            return false;
        return CBureaucrat::BecomeTarget(become);
    }

    std::string name;
    std::int32_t handles = 0;
    bool refuseToResign = false;

private:
    std::vector<std::string>& m_log;
};

// The top of a chain, standing for the application: keeps the last task as the application
// does, and answers for the change flag.
class Top : public Link {
public:
    explicit Top(std::vector<std::string>& log) : Link("top", nullptr, log) {}
    // The assignment deletes the task remembered before, so at most one is kept.
    void RememberLastTask(std::unique_ptr<CTask> task) override { lastTask = std::move(task); }
    bool OwnsLastTask() override { return lastTask != nullptr; }
    void SetChanged(bool value) override { changed = value; }
    bool IsChanged() override { return changed; }
    std::unique_ptr<CTask> lastTask;
    bool changed = false;
};

// Stands for a director: records that its window did the last task, marks itself changed
// and hands the task on to be remembered.
class Director : public Link {
public:
    Director(CBureaucrat* next, std::vector<std::string>& log) : Link("director", next, log) {}
    // Both calls climb from here to the top. The task is moved in the last step and must not be
    // used after it.
    void Notify(std::unique_ptr<CTask> task) override
    {
        didLastTask = true;
        SetChanged(true);
        RememberLastTask(std::move(task));
    }
    bool didLastTask = false;
};

class Chain : public ::testing::Test {
protected:
    void SetUp() override { setCurrentCommandTarget(&top); }
    void TearDown() override { setCurrentCommandTarget(nullptr); }

    // The order of these members matters: the log comes first because the links refer to it, and
    // each link follows its next handler. Destruction runs backwards, so no link outlives what it
    // points to.
    std::vector<std::string> log;
    Top top{log};
    Director director{&top, log};
    Link window{"window", &director, log};
    Link view{"view", &window, log};
};

TEST_F(Chain, CommandsClimbUntilALinkHandlesThem)
{
    view.ExecuteCommand(23);
    EXPECT_EQ(log, (Texts{"view cmd 23", "window cmd 23", "director cmd 23", "top cmd 23"}));
    log.clear();
    // The window now stops command 5, so the director and the top never see it.
    window.handles = 5;
    view.ExecuteCommand(5);
    EXPECT_EQ(log, (Texts{"view cmd 5", "window cmd 5"}));
    log.clear();
    view.HandleKeyDown(u'a', 65, nullptr);
    EXPECT_EQ(log, (Texts{"view key 97/65", "window key 97/65", "director key 97/65", "top key 97/65"}));
}

TEST_F(Chain, ChangeFlagsAndTaskOwnershipAreAnsweredAtTheTop)
{
    EXPECT_FALSE(view.IsChanged());
    view.SetChanged(true);
    EXPECT_TRUE(view.IsChanged());
    EXPECT_TRUE(top.changed);
    EXPECT_FALSE(view.OwnsLastTask());
    // A link with no next handler ends the chain: the setter has no effect and both questions are
    // answered with false.
    CBureaucrat lone(nullptr);
    lone.SetChanged(true); // nobody above: nothing happens
    EXPECT_FALSE(lone.IsChanged());
    EXPECT_FALSE(lone.OwnsLastTask());
}

// Counts destructions in a variable of the test, which shows when a task is really gone.
class RecordingTask : public CTask {
public:
    RecordingTask(std::int16_t index, int& deletions) : CTask(index), m_deletions(deletions) {}
    ~RecordingTask() override { ++m_deletions; }

private:
    int& m_deletions;
};

TEST_F(Chain, TasksClimbToTheDirectorAndTheLastOneIsRemembered)
{
    int deletions = 0;
    // The view and the window pass the task on; the director marks the change and sends the task
    // to the top.
    view.Notify(std::make_unique<RecordingTask>(1, deletions));
    EXPECT_TRUE(director.didLastTask);
    EXPECT_TRUE(top.changed);
    ASSERT_NE(top.lastTask, nullptr);
    EXPECT_EQ(top.lastTask->GetUndoTextIndex(), 1);
    EXPECT_TRUE(view.OwnsLastTask());

    view.Notify(std::make_unique<RecordingTask>(4, deletions));
    EXPECT_EQ(deletions, 1); // the previous task is gone
    CTask& task = *top.lastTask;
    EXPECT_EQ(task.GetUndoTextIndex(), 4);
    EXPECT_FALSE(task.IsUndone());
    task.Undo();
    EXPECT_TRUE(task.IsUndone());
    task.Redo();
    EXPECT_FALSE(task.IsUndone());
    // Undone first, so that the cleared flag after Reinit is a change that can be seen.
    task.Undo();
    task.Reinit(2);
    EXPECT_FALSE(task.IsUndone());
    EXPECT_EQ(task.GetUndoTextIndex(), 2);
    EXPECT_EQ(task.IsA(CTask::classId()), &task);
    EXPECT_EQ(task.IsA(CBureaucrat::classId()), nullptr);
}

TEST_F(Chain, TaskWithNobodyToKeepItIsDeleted)
{
    int deletions = 0;
    CBureaucrat lone(nullptr);
    lone.Notify(std::make_unique<RecordingTask>(1, deletions));
    // The count is read while the handler still exists, so the task was deleted by the end of
    // Notify and not together with its handler.
    EXPECT_EQ(deletions, 1);
}

TEST_F(Chain, NoticesClimbTheChainAndReachDependents)
{
    NoticeRecorder watcher(&view);
    std::int32_t value = 3;
    // The view is the sender and does not hear itself: the climb starts at the window. The
    // recorder on the view gets the notice as a dependent and writes a null info as 0.
    view.NotifyDependents(notificationCode("CON0"), &value);
    view.NotifyDependents(notificationCode("CON0"), nullptr);
    EXPECT_EQ(log, (Texts{"window heard CON0", "director heard CON0", "top heard CON0",
                          "window heard CON0 null", "director heard CON0 null", "top heard CON0 null"}));
    EXPECT_EQ(watcher.texts(), (Texts{"CON0 3", "CON0 0"}));
}

TEST_F(Chain, BecomingTheTargetAsksThePreviousOneToResign)
{
    NoticeRecorder viewWatcher(&view);
    NoticeRecorder topWatcher(&top);
    // A sleep above zero is needed to show that the change of target resets it to 0.
    setIdleSleep(600);
    EXPECT_TRUE(view.BecomeTarget(true));
    EXPECT_EQ(currentCommandTarget(), &view);
    EXPECT_EQ(idleSleep(), 0);
    // The top was the target from SetUp, so it sends 'BUR1' as it resigns and the view sends
    // 'BUR0' as it takes over.
    EXPECT_EQ(topWatcher.texts(), Texts{"BUR1 0"});
    EXPECT_EQ(viewWatcher.texts(), Texts{"BUR0 0"});

    // Already the target: true, and no notice at all.
    EXPECT_TRUE(view.BecomeTarget(true));
    EXPECT_EQ(viewWatcher.notices.size(), 1u);

    // A predecessor that refuses to resign stays the target; no 'BUR0' is sent.
    view.refuseToResign = true;
    NoticeRecorder windowWatcher(&window);
    EXPECT_FALSE(window.BecomeTarget(true));
    EXPECT_EQ(currentCommandTarget(), &view);
    EXPECT_TRUE(windowWatcher.notices.empty());
    view.refuseToResign = false;
}

TEST_F(Chain, DeletingTheTargetMakesItsNextHandlerTheTarget)
{
    auto field = std::make_unique<Link>("field", &view, log);
    NoticeRecorder viewWatcher(&view);
    ASSERT_TRUE(field->BecomeTarget(true));
    // The destructor hands the role to the next handler, so the view must still exist when the
    // field goes.
    field.reset();
    EXPECT_EQ(currentCommandTarget(), &view);
    EXPECT_EQ(viewWatcher.texts(), Texts{"BUR0 0"});
}

TEST(CBureaucratTarget, DeletingATargetWithoutNextHandlerLeavesNoTarget)
{
    {
        CBureaucrat top(nullptr);
        setCurrentCommandTarget(&top);
    }
    EXPECT_EQ(currentCommandTarget(), nullptr);
}

TEST(CBureaucratClass, AnswersForItselfAndForCollaborator)
{
    // IsA answers with the object itself for its own class and its base class, and with null for
    // any other class id asked here.
    CBureaucrat b(nullptr);
    EXPECT_EQ(b.IsA(CBureaucrat::classId()), &b);
    EXPECT_EQ(b.IsA(CCollaborator::classId()), &b);
    EXPECT_EQ(b.IsA(CTask::classId()), nullptr);
    EXPECT_EQ(b.IsA(unusedClassId()), nullptr);
}

} // namespace
} // namespace pelrano
