/*
 * Checks the link between providers and dependents: a provider broadcasts a notice with a reason
 * and optional data, and its dependents receive it in the order they attached. Each link is held
 * on both sides, as an entry in the provider's dependents and in the dependent's providers. The
 * tests look at both lists after links are added twice, dropped in mid-broadcast, or ended by
 * destruction. A list without entries is represented by a null pointer.
 */
#include "framework/memory/c_collaborator.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/memory/c_collaborator_list.h"
#include "framework/support/notice_recorder.h"

namespace pelrano {
namespace {

using test::NoticeRecorder;
using Texts = std::vector<std::string>;

constexpr NotificationCode kPing = notificationCode("PING");

// Dependents can read the data without a null check, because a broadcast with null arrives as a
// pointer to a zero value. The recorder therefore shows "PING 0".
TEST(CCollaborator, NullInfoReachesEveryDependentAsAPointerToZero)
{
    CCollaborator provider;
    NoticeRecorder first(&provider);
    NoticeRecorder second(&provider);
    provider.NotifyDependents(kPing, nullptr);
    std::int32_t seven = 7;
    provider.NotifyDependents(kPing, &seven);
    EXPECT_EQ(first.texts(), (Texts{"PING 0", "PING 7"}));
    EXPECT_EQ(second.texts(), (Texts{"PING 0", "PING 7"}));
    EXPECT_EQ(first.notices[0].provider, &provider);
}

// Detaches itself (and optionally another dependent) from the provider when notified.
class Leaver : public NoticeRecorder {
public:
    using NoticeRecorder::NoticeRecorder;
    void DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info) override
    {
        // Recording comes first, so the notice is kept even though the link is cut right after it.
        NoticeRecorder::DependencyChanged(provider, reason, info);
        DetachFromSource(provider);
        if (alsoRemove != nullptr)
            alsoRemove->DetachFromSource(provider);
    }
    CCollaborator* alsoRemove = nullptr;
};

// The list holds before, leaver, after. When leaver removes itself, after slides from place 3 to
// place 2; a loop that simply counted on to 3 would pass it by.
TEST(CCollaborator, DependentLeavingDuringTheBroadcastDoesNotMakeItSkipTheNext)
{
    CCollaborator provider;
    NoticeRecorder before(&provider);
    Leaver leaver(&provider);
    NoticeRecorder after(&provider);
    provider.NotifyDependents(kPing, nullptr);
    EXPECT_EQ(before.notices.size(), 1u);
    EXPECT_EQ(leaver.notices.size(), 1u);
    EXPECT_EQ(after.notices.size(), 1u);
    EXPECT_EQ(provider.dependents()->GetNumItems(), 2);
    EXPECT_EQ(leaver.providers(), nullptr);
}

// The leaver is first in the list and removes both entries in its callback. The other recorder
// thus loses its link before its turn and must hear nothing, and the broadcast may not touch the
// list again once the callback returns.
TEST(CCollaborator, LastDependentLeavingDuringTheBroadcastEndsItCleanly)
{
    CCollaborator provider;
    Leaver leaver(&provider);
    NoticeRecorder other(&provider);
    leaver.alsoRemove = &other; // empties the list: it is deleted under the broadcast
    provider.NotifyDependents(kPing, nullptr);
    EXPECT_EQ(provider.dependents(), nullptr);
    EXPECT_TRUE(other.notices.empty());
}

TEST(CCollaborator, ADependentAddedTwiceHearsTwiceUntilRemovedOnce)
{
    CCollaborator provider;
    NoticeRecorder recorder;
    recorder.AttachToSource(&provider);
    recorder.AttachToSource(&provider);
    provider.NotifyDependents(kPing, nullptr);
    EXPECT_EQ(recorder.notices.size(), 2u);
    // One detach takes away one of the two entries. The next broadcast adds a single notice, from
    // 2 to 3.
    recorder.DetachFromSource(&provider);
    ASSERT_NE(provider.dependents(), nullptr);
    EXPECT_EQ(provider.dependents()->GetNumItems(), 1);
    provider.NotifyDependents(kPing, nullptr);
    EXPECT_EQ(recorder.notices.size(), 3u);
    recorder.DetachFromSource(&provider);
    EXPECT_EQ(provider.dependents(), nullptr); // emptied lists are deleted
    EXPECT_EQ(recorder.providers(), nullptr);
}

TEST(CCollaborator, DestructionRemovesBothDirectionsSilently)
{
    NoticeRecorder dependent;
    CCollaborator stays;
    {
        CCollaborator provider;
        dependent.AttachToSource(&provider);
        dependent.AttachToSource(&stays);
        // Ends before the provider, in reverse order of declaration, and takes its entry in the
        // surviving collaborator's dependents with it.
        NoticeRecorder shortLived(&stays);
    }
    // The end of a plain collaborator sends no notice, whereas a CArray announces its own with
    // "ARR3 0".
    EXPECT_TRUE(dependent.notices.empty());
    ASSERT_NE(dependent.providers(), nullptr);
    EXPECT_EQ(dependent.providers()->GetNumItems(), 1);
    EXPECT_EQ(dependent.providers()->First(), &stays);
    EXPECT_EQ(stays.dependents()->GetNumItems(), 1);
    EXPECT_EQ(stays.dependents()->First(), &dependent);
}

// The original stands in the middle, with a provider on one side and a dependent on the other, so
// a copy that took over either list would be caught.
TEST(CCollaborator, ACopyStartsWithoutRelations)
{
    CCollaborator provider;
    NoticeRecorder original(&provider);
    NoticeRecorder watcher(&original);
    const auto copy = original.Copy();
    EXPECT_EQ(copy->providers(), nullptr);
    EXPECT_EQ(copy->dependents(), nullptr);
    EXPECT_EQ(copy->IsA(CCollaborator::classId()), copy.get());
}

} // namespace
} // namespace pelrano
