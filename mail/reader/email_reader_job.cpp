#include "mail/reader/email_reader_job.h"

#include "core/text/app_exception.h"
#include "mail/reader/email_reader.h"

namespace pelrano {

void EmailReaderJob::start(ProtocolJobManager& manager)
{
    auto* reader = dynamic_cast<EMailReader*>(&manager);
    if (reader == nullptr)
        throwAppException(
            AppException(kErrUnexpected, UString("Wrong manager type"), "EmailReaderJob::start"));
    ProtocolJob::start(manager);
    m_reader = reader;
}

void EmailReaderLoginJob::start(ProtocolJobManager& manager)
{
    EmailReaderJob::start(manager);
    reader()->login(m_userName.c_str(), m_password.c_str());
}

} // namespace pelrano
