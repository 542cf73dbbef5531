#include "support/log_capture.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "core/text/app_hooks.h"

namespace pelrano::test {

namespace {

std::mutex g_logLock;
std::vector<std::string>& capturedLines()
{
    static std::vector<std::string> lines;
    return lines;
}

} // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> guard(g_logLock);
    capturedLines().clear();
    setLogLineHook([](std::string_view line, bool verbose) {
        if (verbose)
            return;
        std::lock_guard<std::mutex> lineGuard(g_logLock);
        capturedLines().emplace_back(line);
    });
}

LogCapture::~LogCapture()
{
    setLogLineHook({});
}

const std::vector<std::string>& LogCapture::lines() const
{
    return capturedLines();
}

std::size_t LogCapture::count(const std::string& prefix) const
{
    return static_cast<std::size_t>(
        std::count_if(capturedLines().begin(), capturedLines().end(),
                      [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

} // namespace pelrano::test
