#include "framework/windows/window_title.h"

#include <string>

#include <QString>
#include <QWidget>

#include "core/text/code_page.h"
#include "core/text/pascal_string.h"
#include "core/text/ustring.h"
#include "framework/text/text_conversion.h"
#include "framework/views/c_view.h"

namespace pelrano {

namespace {

constexpr std::int32_t kAnsiCodePage = 1252;
// The system's title buffer held 255 bytes with the NUL.
constexpr qsizetype kMaxTitleLength = 254;

QString fromAnsi(const unsigned char* text)
{
    const std::u16string wide = decodeToWide(reinterpret_cast<const char*>(text + 1), text[0], kAnsiCodePage);
    return QString::fromStdU16String(wide);
}

} // namespace

void setWindowTitle(QWidget* window, const unsigned char* title)
{
    if (window != nullptr && onMainThread())
        window->setWindowTitle(fromAnsi(title));
}

void setWindowTitleW(QWidget* window, const UString& title)
{
    if (window != nullptr && onMainThread())
        window->setWindowTitle(qstringOf(title));
}

void getWindowTitle(const QWidget* window, unsigned char* out)
{
    if (!onMainThread()) {
        copyCToPascal(out, kNoTitleAccess);
        return;
    }
    std::string text;
    if (window != nullptr) {
        const std::u16string wide = window->windowTitle().left(kMaxTitleLength).toStdU16String();
        text = encodeFromWide(wide.data(), wide.size(), kAnsiCodePage);
    }
    copyCToPascal(out, text.substr(0, kMaxTitleLength).c_str());
}

} // namespace pelrano
