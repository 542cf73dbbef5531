/*
 * Answers whether windows can be minimised by ruling out the cases without a display first, then
 * asking the X server where Qt runs on X11, and otherwise assuming yes. The X11 check makes
 * blocking round trips over Qt's own connection and stops at the first screen that shows a window
 * manager.
 */
#include "framework/windows/window_manager.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <QGuiApplication>

#include "framework/loop/qt_application.h"

namespace pelrano {

namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they need free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name)
{
    // The 1 means only if it exists: a name no client has interned gives XCB_ATOM_NONE instead of
    // creating an atom.
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Whether a window manager runs on the X display of the connection.
bool x11WindowManagerRuns(xcb_connection_t* connection)
{
    const xcb_atom_t supporting = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    // Counts along with the iterator, so the second screen is asked for WM_S1.
    int number = 0;
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem;
         xcb_screen_next(&screen), ++number) {
        const xcb_atom_t selection = internAtom(connection, "WM_S" + std::to_string(number));
        if (selection != XCB_ATOM_NONE) {
            const std::unique_ptr<xcb_get_selection_owner_reply_t, FreeReply> owner(
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                              nullptr));
            if (owner && owner->owner != XCB_WINDOW_NONE)
                return true;
        }
        if (supporting != XCB_ATOM_NONE) {
            const std::unique_ptr<xcb_get_property_reply_t, FreeReply> property(xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, screen.data->root, supporting, XCB_ATOM_WINDOW, 0, 1),
                nullptr));
            // A missing property, or one of another type than WINDOW, still brings a reply, but
            // with length 0.
            if (property && xcb_get_property_value_length(property.get()) > 0)
                return true;
        }
    }
    return false;
}

} // namespace

bool displayMinimisesWindows()
{
    // Null also for a plain QCoreApplication, which has no windows.
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr || isScreenlessPlatform(QGuiApplication::platformName()))
        return false;
    if (auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        return connection != nullptr && x11WindowManagerRuns(connection);
    }
    return true;
}

} // namespace pelrano
