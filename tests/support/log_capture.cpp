#include "support/log_capture.h"

#include <algorithm>
#include <mutex>

#include "core/text/app_hooks.h"
#include "core/text/code_page.h"
#include "core/text/ustring.h"

namespace pelrano::test {

namespace {

std::mutex g_logLock;
std::vector<std::string>& capturedLines()
{
    static std::vector<std::string> lines;
    return lines;
}

void captureLine(const UString& line)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    capturedLines().push_back(line.toMultiByte(kCodePageUTF8));
}

} // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> guard(g_logLock);
    capturedLines().clear();
    setLogLineHook(&captureLine);
}

LogCapture::~LogCapture()
{
    setLogLineHook(nullptr);
}

const std::vector<std::string>& LogCapture::lines() const
{
    return capturedLines();
}

std::size_t LogCapture::count(const std::string& prefix) const
{
    return static_cast<std::size_t>(std::count_if(capturedLines().begin(), capturedLines().end(),
                                                  [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

} // namespace pelrano::test
