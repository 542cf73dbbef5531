#include "framework/text/text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pelrano {

namespace {

QClipboard* clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
               ? QGuiApplication::clipboard()
               : nullptr;
}

} // namespace

bool clipboardHasText()
{
    QClipboard* board = clipboard();
    if (board == nullptr)
        return false;
    const QMimeData* data = board->mimeData();
    return data != nullptr && data->hasText() && !data->text().isEmpty();
}

bool readClipboardText(std::u16string& text)
{
    text.clear();
    QClipboard* board = clipboard();
    if (board == nullptr)
        return false;
    const QMimeData* data = board->mimeData();
    if (data == nullptr || !data->hasText())
        return false;
    text = data->text().toStdU16String();
    return true;
}

void writeClipboardText(const std::u16string& text)
{
    if (QClipboard* board = clipboard()) {
        board->clear();
        board->setText(QString::fromStdU16String(text));
    }
}

void clearClipboard()
{
    if (QClipboard* board = clipboard())
        board->clear();
}

} // namespace pelrano
