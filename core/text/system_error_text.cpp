#include "core/text/system_error_text.h"

#include <cerrno>
#include <iterator>
#include <string>

#include "core/errors/system_result.h"
#include "core/text/app_language.h"

namespace pelrano {

namespace {

struct ErrorKey {
    int error;
    const char* key;
};

constexpr ErrorKey kErrorKeys[] = {
    {ENOSPC, "SYSTEM_ERROR_ENOSPC"}, {EDQUOT, "SYSTEM_ERROR_EDQUOT"},
    {EIO, "SYSTEM_ERROR_EIO"},       {EROFS, "SYSTEM_ERROR_EROFS"},
    {EACCES, "SYSTEM_ERROR_EACCES"}, {EPERM, "SYSTEM_ERROR_EPERM"},
    {EISDIR, "SYSTEM_ERROR_EISDIR"}, {ENOTDIR, "SYSTEM_ERROR_ENOTDIR"},
    {ENOENT, "SYSTEM_ERROR_ENOENT"}, {ENAMETOOLONG, "SYSTEM_ERROR_ENAMETOOLONG"},
    {EFBIG, "SYSTEM_ERROR_EFBIG"},
};

} // namespace

UString systemErrorText(int error)
{
    for (const ErrorKey& known : kErrorKeys) {
        if (known.error == error)
            return AppLanguage::lookup(known.key);
    }
    UString text = AppLanguage::lookup("SYSTEM_ERROR_OTHER");
    text.replaceAll("^0", UString(std::to_string(error).c_str()), false);
    text.replaceAll("^1", UString(logErrorText(error).c_str()), false);
    return text;
}

} // namespace pelrano
