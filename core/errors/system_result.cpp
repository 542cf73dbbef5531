#include "core/errors/system_result.h"

#include <locale.h>

#include <cerrno>
#include <cstring>

namespace pelrano {

SystemResult SystemResult::failure(int error)
{
    return SystemResult(error != 0 ? error : EIO);
}

SystemResult SystemResult::lastError()
{
    return failure(errno);
}

std::string SystemResult::message() const
{
    if (ok())
        return {};
    // The GNU strerror_r: the text may be a static one rather than the buffer.
    char buffer[256] = {};
    return ::strerror_r(m_error, buffer, sizeof buffer);
}

std::string logErrorText(int error)
{
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr))
        return "error " + std::to_string(error);
    return ::strerror_l(error, cLocale);
}

} // namespace pelrano
