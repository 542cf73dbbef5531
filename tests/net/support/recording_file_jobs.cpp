#include "net/support/recording_file_jobs.h"

#include "core/text/string_list.h"
#include "net/http/http_text.h"

namespace pelrano::test {

void RecordingListJob::gotDirectoryListing(FileDetailsList& files, StringList& folders)
{
    for (std::int32_t i = 0; i < files.count(); ++i)
        m_out.push_back("file " + utf8Of(files.get(i)->name));
    for (std::int32_t i = 0; i < folders.count(); ++i)
        m_out.push_back("folder " + utf8Of(*folders.get(i)));
}

void RecordingFetchJob::gotFile(DataSource& data)
{
    m_out = bytesOf(data, 0, data.length());
}

} // namespace pelrano::test
