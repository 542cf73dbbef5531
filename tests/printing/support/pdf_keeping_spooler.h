#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "printing/support/fake_spooler.h"
#include "support/test_files.h"

namespace pelrano::test {

// A fake spooler that keeps a copy of each job's PDF in a folder of the test (the printing
// layer deletes its own file once the job is handed over); the kept job names the copy.
class PdfKeepingSpooler : public FakeSpooler {
public:
    explicit PdfKeepingSpooler(std::string folder) : m_folder(std::move(folder)) {}
    std::int32_t submitDocument(const SpoolJob& job) override
    {
        if (job.finishDocument)
            job.finishDocument();
        const std::string copy = m_folder + "/job" + std::to_string(++m_copies) + ".pdf";
        std::filesystem::copy_file(job.pdfPath, copy);
        SpoolJob kept = job;
        kept.pdfPath = copy;
        jobs.push_back(kept);
        return static_cast<std::int32_t>(jobs.size());
    }

private:
    std::string m_folder;
    int m_copies = 0;
};

// The text of one page of a PDF as pdftotext reads it, blanks and line ends squeezed to one
// blank each.
inline std::string pdfPageText(const std::string& path, int page)
{
    return commandOutput("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                         path + "' - | tr -s ' \\n' '  '");
}

} // namespace pelrano::test
