/*
 * Filters the local file paths out of a Qt drag or drop and passes them to the one installed
 * handler, accepting the Qt event only when there is something to take.
 */
#include "framework/windows/dropped_files.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace pelrano {

namespace {

constexpr std::size_t kMaximumPathBytes = 260;

DroppedFilesHandler& handler()
{
    // Constructed on first use, so the handler can be installed even while other static objects
    // are still being initialised.
    static DroppedFilesHandler h;
    return h;
}

} // namespace

void setDroppedFilesHandler(DroppedFilesHandler h)
{
    handler() = std::move(h);
}

bool acceptsDroppedFiles()
{
    return static_cast<bool>(handler());
}

std::vector<std::string> droppedFilePaths(const QMimeData& data)
{
    std::vector<std::string> paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        std::string path = url.toLocalFile().toStdString();
        // The limit counts UTF-8 bytes, not characters: 260 bytes pass, 261 do not.
        if (!path.empty() && path.size() <= kMaximumPathBytes)
            paths.push_back(std::move(path));
    }
    return paths;
}

bool handleDroppedFiles(const QMimeData& data, Point where)
{
    if (!handler() || where.h == -1 || where.v == -1)
        return false;
    const std::vector<std::string> paths = droppedFilePaths(data);
    if (paths.empty())
        return false;
    handler()(paths, where);
    return true;
}

void acceptFileDrag(QDragEnterEvent& event)
{
    // Qt delivers no drop after a drag enter left unaccepted, so a drag of web links alone ends
    // here.
    if (acceptsDroppedFiles() && !droppedFilePaths(*event.mimeData()).empty())
        event.acceptProposedAction();
}

void takeFileDrop(QDropEvent& event)
{
    const QPoint at = event.position().toPoint();
    if (handleDroppedFiles(*event.mimeData(), {at.x(), at.y()}))
        event.acceptProposedAction();
}

} // namespace pelrano
