#include "server/files/shared_path.h"

#include <algorithm>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"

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

bool isSharedName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxSharedNameBytes)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\';
    });
}

bool isAddressableDiskName(const std::string& name)
{
    if (!isSharedName(name))
        return false;
    UString text;
    text.assignBytes(name.data(), static_cast<std::int64_t>(name.size()), kCodePageUTF8);
    return utf8Of(text) == name;
}

SharedPath resolveSharedPath(const UString& text, SharedPathUse use)
{
    // Checked on the characters as well as on each name's bytes below: a control character
    // must not pass in any form.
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
        if (!isSharedName(name))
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
