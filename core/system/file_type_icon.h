#pragma once

namespace pelrano {

class DataBuffer;

// The icon of a file type as PNG bytes (32 x 32), for the shared-folder file service.
//
// The desktop's file-type icons come from the freedesktop icon themes: the extension (with its
// leading ".", any case) is mapped by a small built-in table to icon names of the MIME-type icons
// ("application-pdf", "x-office-document", ... down to "application-x-generic"), and the first of
// them found as <data dir>/icons/<theme>/32x32/mimetypes/<name>.png is read, looking in
// $XDG_DATA_HOME (default ~/.local/share) and then each folder of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), themes "hicolor" and "Adwaita". The extension only selects a table
// row; it never becomes part of a path.
//
// True with the PNG bytes appended to the emptied out; false with an empty out when no icon file
// exists (for instance on a system without icon themes) or the file found is no PNG.
bool fileTypeIconPNG(DataBuffer& out, const char* extension);

} // namespace pelrano
