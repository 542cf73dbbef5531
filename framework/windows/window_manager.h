#pragma once

namespace pelrano {

// Whether the display has something that minimises windows: on X11 a window manager, which
// owns the WM_Sn selection of a screen (ICCCM) or names itself on the root window
// (_NET_SUPPORTING_WM_CHECK); on another windowing system (Wayland) its compositor. Without one
// (a bare X server, Qt's offscreen platform) a window asked to minimise stays on screen while Qt
// takes it for minimised, and the next click on it only restores it. Main thread.
bool displayMinimisesWindows();

} // namespace pelrano
