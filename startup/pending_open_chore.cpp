#include "startup/pending_open_chore.h"

#include "framework/windows/c_application.h"
#include "startup/main_frame_window.h"
#include "startup/pending_open.h"

namespace pelrano {

PendingOpenChore::PendingOpenChore(CApplication& application, MainFrameWindow& frame, PendingOpen& record)
    : m_application(application), m_frame(frame), m_record(record)
{
}

void PendingOpenChore::RunChore(std::int32_t*)
{
    if (!m_record.pending)
        return;
    m_record.pending = false;
    m_frame.restoreIfMinimised();
    m_application.OpenDocument(m_record.path, m_record.fileType);
}

} // namespace pelrano
