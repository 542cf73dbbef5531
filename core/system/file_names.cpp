#include "core/system/file_names.h"

#include <string>

#include "core/system/file_tests.h"
#include "core/text/app_exception.h"
#include "core/text/text_view.h"

namespace pelrano {

namespace {

using View = std::u16string_view;

// The unique-name search gives up after this many taken candidates instead of running on.
constexpr int kMaxNumberedCandidates = 100000;

std::size_t utf8Length(View text)
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                 text[i + 1] <= 0xDFFF) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

// The longest start of `text` whose UTF-8 form fits in maxBytes, never ending inside a surrogate pair.
View fitBytes(View text, std::size_t maxBytes)
{
    std::size_t bytes = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        std::size_t units = 1;
        std::size_t size = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            units = 2;
            size = 4;
        }
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += units;
    }
    return text.substr(0, i);
}

// The text after the last "." when there is one ("abc." has an empty extension).
View extensionOf(View name)
{
    const std::size_t dot = name.rfind(u'.');
    return dot == View::npos ? View() : name.substr(dot + 1);
}

// base + suffix, with base shortened so that the whole fits the byte limit.
std::u16string fitWithSuffix(View base, View suffix)
{
    const std::size_t suffixBytes = utf8Length(suffix);
    if (suffixBytes >= static_cast<std::size_t>(kMaxFileNameBytes))
        return std::u16string(fitBytes(std::u16string(base) + std::u16string(suffix), kMaxFileNameBytes));
    return std::u16string(fitBytes(base, kMaxFileNameBytes - suffixBytes)) + std::u16string(suffix);
}

std::u16string joinPath(View folder, View name)
{
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    path += name;
    return path;
}

bool pathTaken(View path)
{
    const std::u16string text(path);
    return pathExistsW(text.c_str());
}

View separatorOrDefault(const char* separator, std::u16string& storage)
{
    storage.clear();
    for (const char* p = separator != nullptr ? separator : "-"; *p != '\0'; ++p)
        storage += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return storage;
}

} // namespace

bool isValidFileNameChar(char16_t c)
{
    if (c < 0x20)
        return false;
    switch (c) {
    case u':':
    case u'|':
    case u';':
    case u'<':
    case u'>':
    case u'?':
    case u'*':
    case u'"':
    case u'/':
    case u'\\':
        return false;
    default:
        return true;
    }
}

bool sanitizeFileName(UString& name, bool allowLeadingDot)
{
    if (name.isEmpty())
        return false;
    std::u16string text(textView(name));
    bool changed = false;
    if (!allowLeadingDot) {
        const std::size_t dots = text.find_first_not_of(u'.');
        const std::size_t count = dots == std::u16string::npos ? text.size() : dots;
        if (count > 0) {
            text.erase(0, count);
            changed = true;
        }
    }
    for (char16_t& c : text) {
        if (c == u'/')
            c = u'-';
        else if (c == u'"')
            c = u'\'';
    }
    const std::size_t before = text.size();
    std::erase_if(text, [](char16_t c) { return !isValidFileNameChar(c); });
    changed = changed || text.size() != before;
    if (text == u"." || text == u"..") {
        text.clear();
        changed = true;
    }
    if (text.empty())
        text = u" ";
    if (utf8Length(text) > static_cast<std::size_t>(kMaxFileNameBytes)) {
        const View extension = extensionOf(text);
        if (!extension.empty() && utf8Length(extension) + 2 <= static_cast<std::size_t>(kMaxFileNameBytes)) {
            const View base = View(text).substr(0, text.size() - extension.size() - 1);
            text = fitWithSuffix(base, u"." + std::u16string(extension));
        } else {
            text = std::u16string(fitBytes(text, kMaxFileNameBytes));
        }
        changed = true;
    }
    const int codePage = name.getCodePage();
    assignView(name, text);
    if (name.getCodePage() != 65001)
        name.setCodePage(codePage);
    return !changed;
}

bool makeValidFileName(UString& out, const UString& name, bool allowLeadingDot)
{
    out = name;
    return sanitizeFileName(out, allowLeadingDot);
}

void nextNumberedFileName(UString& out, const UString& requested, int& counter, const char* separator)
{
    if (counter < 2)
        counter = 2;
    const std::string number = std::to_string(counter);
    ++counter;

    UString valid;
    makeValidFileName(valid, requested, false);
    const View name = textView(valid);
    // The extension of the name as it will be written: a leading dot the cleaning removed
    // (".profile") leaves no extension.
    const View extension = extensionOf(name);
    const View base = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);

    std::u16string separatorText;
    std::u16string suffix(separatorOrDefault(separator, separatorText));
    for (const char digit : number)
        suffix += static_cast<char16_t>(digit);
    if (!extension.empty()) {
        suffix += u'.';
        suffix += extension;
    }
    assignView(out, fitWithSuffix(base, suffix));
}

void uniqueFileName(UString& name, const UString& folder, const char* separator, bool allowLeadingDot)
{
    UString candidate;
    makeValidFileName(candidate, name, allowLeadingDot);
    std::u16string path = joinPath(textView(folder), textView(candidate));
    if (textView(candidate) == textView(name) && !pathTaken(path))
        return;
    int counter = 2;
    for (int attempt = 0; pathTaken(path); ++attempt) {
        if (attempt == kMaxNumberedCandidates)
            throwAppException(AppException(105, "No free numbered file name", ""));
        nextNumberedFileName(candidate, name, counter, separator);
        path = joinPath(textView(folder), textView(candidate));
    }
    name = candidate;
}

void uniqueFilePath(UString& path, const char* separator, bool allowLeadingDot)
{
    const View text = textView(path);
    const std::size_t slash = text.rfind(u'/');
    const std::u16string folder(slash == View::npos ? View() : text.substr(0, slash));
    UString name;
    assignView(name, slash == View::npos ? text : text.substr(slash + 1));
    UString folderText;
    // The root folder keeps its one "/".
    assignView(folderText, slash == 0 ? View(u"/") : View(folder));
    uniqueFileName(name, folderText, separator, allowLeadingDot);
    assignView(path, joinPath(textView(folderText), textView(name)));
}

} // namespace pelrano
