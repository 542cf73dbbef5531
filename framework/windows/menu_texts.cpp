#include "framework/windows/menu_texts.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QString>

#include <string>

#include "core/errors/c_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/loop/framework_hooks.h"
#include "framework/text/core_message_table.h"
#include "framework/text/text_conversion.h"
#include "framework/views/c_view.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_idle_alert.h"

namespace pelrano {

namespace {

// The longest item text read back from a menu; a longer one is cut to this length.
constexpr qsizetype kMaxMenuText = 254;

} // namespace

void translateMenu(QMenu* menu)
{
    if (menu == nullptr)
        return;
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        translateMenu(action->menu());
        // Only texts written as keys ("@KEY") are translated; others, "@" alone among them, are
        // already shown texts.
        const QString shown = action->text();
        if (action->isSeparator() || shown.size() < 2 || !shown.startsWith(QLatin1Char('@')))
            continue;
        const QString text = shown.left(kMaxMenuText);
        const std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()),
                                  static_cast<std::size_t>(text.size()));
        UString translated;
        translateMenuText(translated, wide.c_str());
        action->setText(qstringOf(translated));
    }
}

void exceptionText(UString& text, const CException& exception, const UString& prefix)
{
    text = prefix;
    if (!text.isEmpty())
        text += ": ";
    if (exception.messageNumber >= 1 && exception.messageNumber <= kCoreMessageCount)
        text += coreMessageText(exception.messageNumber);
    if (exception.code != -1) {
        text += " ";
        text.appendLong(exception.code);
    }
}

void exceptionText(UString& text, const CException& exception, const char* prefix)
{
    exceptionText(text, exception, UString(prefix));
}

void alertException(const CException& exception, const char* prefix)
{
    UString text;
    exceptionText(text, exception, prefix);
    const std::string line = text.toMultiByte(kCodePageUTF8);
    if (!onMainThread())
        queueIdleAlert(line.c_str());
    else if (isServiceMode() || CApplication::instance() == nullptr)
        logCoreLine(line);
    else
        CApplication::instance()->ShowAlertText(line);
}

double maxDouble(double a, double b)
{
    return a > b ? a : b;
}

} // namespace pelrano
