#pragma once

class QWidget;

namespace pelrano {

class CView;
class ViewWindow;
struct EventRecord;

// The link between a native window (a Qt widget: a window's canvas, a dialog, the main frame
// window) and the framework object it shows. The link lives in the widget itself, marked as
// this program's, so a widget that no framework object claimed answers none. Main thread.

// The main frame window: start-up registers it once it is made (null: none). Framework lookups
// stop there, and message boxes restore it when it is minimised.
void setMainFrameWindow(QWidget* window);
QWidget* mainFrameWindow();

// Marks the widget as the program's and links it to the object (null unlinks it). The widget
// does not own the object; the object unlinks itself before it goes.
void attachWindowObject(QWidget* window, CView* object);
// The object linked to the widget; null for a null widget, one the program did not mark, or
// one without an object.
CView* windowObject(const QWidget* window);
// The framework window whose native window is the widget; null when there is none.
ViewWindow* findWindowObject(const QWidget* window);
// Starting at the widget and going up through its parents, stopping with null at a null
// widget or at the main frame window: the first widget whose object is a framework window.
QWidget* frameworkWindowOf(QWidget* window);

// The object of the native window of a mouse, update, activate or size record; null when the
// record names no window.
CView* eventWindowObject(const EventRecord& event);
// The framework window of a record: null when the record names the main frame window or a
// widget under no framework window.
ViewWindow* eventWindow(const EventRecord& event);

// Gives the window under the prepared view the arrow cursor (nothing without one).
void setArrowCursor();

} // namespace pelrano
