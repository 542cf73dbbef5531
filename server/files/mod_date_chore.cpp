#include "server/files/mod_date_chore.h"

namespace pelrano {

bool FileManagerModDateChore::run(double now)
{
    const double elapsed = now - m_startTime;
    if (elapsed < 1.0)
        return false;
    if (m_stage == 0) {
        m_stage = 1;
        m_apply(m_date);
    }
    if (elapsed < 3.0)
        return false;
    if (m_stage == 1) {
        m_stage = 2;
        m_apply(m_date);
    }
    if (elapsed < 10.0)
        return false;
    m_apply(m_date);
    return true;
}

} // namespace pelrano
