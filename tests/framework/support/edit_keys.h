#pragma once

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QString>

#include "framework/text/c_edit_text.h"

namespace pelrano::test {

// A key pressed and released on an edit pane's control, as Qt delivers it.
inline void sendEditKey(CEditText& pane, int code, const QString& text = {},
                        Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QCoreApplication::sendEvent(pane.NativeChild(), &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QCoreApplication::sendEvent(pane.NativeChild(), &release);
}

// Each character of the text typed as its own key.
inline void typeEditText(CEditText& pane, const QString& text)
{
    for (const QChar c : text)
        sendEditKey(pane, c.toUpper().unicode(), QString(c));
}

// Text an input method commits to an edit pane's control (a composed character, a dead key's
// result, a word of a Chinese input method).
inline void commitEditText(CEditText& pane, const QString& text)
{
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(text);
    QCoreApplication::sendEvent(pane.NativeChild(), &commit);
}

} // namespace pelrano::test
