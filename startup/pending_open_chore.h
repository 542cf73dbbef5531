#pragma once

#include "framework/loop/c_chore.h"

namespace pelrano {

class CApplication;
class MainFrameWindow;
struct PendingOpen;

// Hands a pending open to the application at the idle pass after it was set: the record's flag is
// cleared, a minimised main frame window restored, and the application's OpenDocument called with
// the file and its type.
//
// Thread: the main thread. Lifetime: registered as an idle chore of the application; not beyond
// the application, the window and the record.
class PendingOpenChore : public CChore {
public:
    PendingOpenChore(CApplication& application, MainFrameWindow& frame, PendingOpen& record);
    void RunChore(std::int32_t* sleep) override;

private:
    CApplication& m_application;
    MainFrameWindow& m_frame;
    PendingOpen& m_record;
};

} // namespace pelrano
