#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/drawing/rect.h"

class QDragEnterEvent;
class QDropEvent;
class QMimeData;

namespace pelrano {

// Files dropped on the program's windows (the desktop and its document windows). Main thread.

// Receives the dropped files (local paths, UTF-8) and the drop point in client coordinates
// of the window they were dropped on. Start-up installs the main document's recipient lookup;
// without a handler drops are refused.
using DroppedFilesHandler = std::function<void(const std::vector<std::string>& paths, Point where)>;
void setDroppedFilesHandler(DroppedFilesHandler handler);
bool acceptsDroppedFiles();

// The local files of a drop: its file:// URLs as paths, in order; other URLs (http, ...) and
// paths longer than 260 bytes are left out.
std::vector<std::string> droppedFilePaths(const QMimeData& data);
// Hands the local files of a drop to the handler. A drop outside the window (a -1 coordinate)
// or without local files takes nothing; answers whether files were handed over.
bool handleDroppedFiles(const QMimeData& data, Point where);

// A window's drag and drop: a drag with local files is accepted while a handler is installed;
// its drop goes to handleDroppedFiles at the drop point in the window's coordinates.
void acceptFileDrag(QDragEnterEvent& event);
void takeFileDrop(QDropEvent& event);

} // namespace pelrano
