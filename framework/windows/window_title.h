#pragma once

class QWidget;

namespace pelrano {

class UString;

// Window titles. Only the main thread touches a title: elsewhere the setters do nothing and
// the getter answers "No window title access". Titles in length-prefixed strings are in the
// program's 8-bit code page (1252).

void setWindowTitle(QWidget* window, const unsigned char* title);
void setWindowTitleW(QWidget* window, const UString& title);
// The title, at most 254 characters, into `out` (256 bytes); characters the code page cannot
// show become "?". An empty text for a null window.
void getWindowTitle(const QWidget* window, unsigned char* out);

inline constexpr char kNoTitleAccess[] = "No window title access";

} // namespace pelrano
