#include "server/files/shared_path.h"

#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {

namespace {

[[noreturn]] void refusePath()
{
    throwAppException(AppException(kErrUnexpected, AppLanguage::lookup("ERR_UNEXPECTED")));
}

} // namespace

std::string SharedPath::text() const
{
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty())
            out += '/';
        out += name;
    }
    return out;
}

SharedPath SharedPath::parent() const
{
    SharedPath out;
    if (!names.empty())
        out.names.assign(names.begin(), names.end() - 1);
    return out;
}

SharedPath resolveSharedPath(const UString& text, SharedPathUse use)
{
    // Checked on the characters: the byte form ends at a NUL, which must not cut the name short.
    for (const char16_t c : text.text()) {
        if (c < 0x20 || c == 0x7F)
            refusePath();
    }
    const std::string bytes = utf8Of(text);
    if (bytes.size() > kMaxSharedPathBytes)
        refusePath();
    SharedPath path;
    std::string name;
    auto finishName = [&] {
        if (name.empty())
            return;
        if (name == "." || name == ".." || name.size() > kMaxSharedNameBytes)
            refusePath();
        path.names.push_back(std::move(name));
        name.clear();
    };
    for (const char c : bytes) {
        if (c == '/' || c == '\\') {
            finishName();
            continue;
        }
        name += c;
    }
    finishName();
    if (use == SharedPathUse::Entry && path.isRoot())
        refusePath();
    return path;
}

std::string sharedEntryName(const UString& text)
{
    const std::string bytes = utf8Of(text);
    if (bytes.find_first_of("/\\") != std::string::npos)
        refusePath();
    SharedPath path = resolveSharedPath(text, SharedPathUse::Entry);
    return path.leaf();
}

} // namespace pelrano
