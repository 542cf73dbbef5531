#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/ustring.h"
#include "framework/views/c_scroll_pane.h"

namespace pelrano {

class ClipPreviewPane;
class CPanorama;
class TransferPage;

// One thumbnail of the clip preview: a rounded box showing the start of a text clip (".txt"),
// a picture (".jpg", ".png") or the file's name, made once from the file and kept while the
// file stays listed. Only what it shows is read: at most kTextLimit bytes of a text, a picture
// only up to kPictureLimit bytes (a larger one shows its name), nothing of other files.
// Main thread.
class ClipPreview : public CPane {
public:
    static constexpr std::int64_t kTextLimit = 64 * 1024;
    static constexpr std::int64_t kPictureLimit = 64LL * 1024 * 1024;
    static constexpr std::int64_t kShownCharacters = 1000;

    ClipPreview(CPanorama& area, ClipPreviewPane& owner, const UString& name);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // A given file: its full path, named by its last component.
    void setFullPath(const std::string& path);
    // The given file's path, or the clip folder's file of this name.
    std::string getFullPath() const;
    const UString& name() const { return m_name; }
    // Reads what it shows of the file and sizes the thumbnail `width` wide.
    void loadContent(std::int32_t width);
    const UString& text() const { return m_text; }
    const QImage& picture() const { return m_picture; }

    void Draw(const Rect& area) override;
    void HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                     std::uint32_t time) override;

private:
    // Wraps the start of `text` to the width (under the height limit) into m_text; its height.
    std::int32_t wrapText(const UString& text, std::int32_t width);

    ClipPreviewPane& m_owner;
    bool m_selected = false;
    UString m_name;
    std::string m_fullPath;
    UString m_text;
    bool m_hasText = false;
    std::int32_t m_textHeight = 0;
    QImage m_picture;
};

// The transfer page's strip of thumbnails, in one column with a vertical scroll bar. While
// sendToFiles is empty it shows the clip folder's files in the clip manager's order (newest
// first); otherwise the given files in the order given, each selected when it appears. A
// refresh keeps the thumbnails of files still listed (with their selection), drops the others,
// reorders and lays out, scrolling back to the top when it added one; then the page refreshes
// its controls. A click selects one thumbnail (Shift or Ctrl toggle it); a double click opens
// the file: a given file with the desktop, a clip-folder file only when of a passive type, else
// the clip folder. Main thread.
class ClipPreviewPane : public CScrollPane {
public:
    ClipPreviewPane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                    std::int32_t left, std::int32_t top, TransferPage& owner);
    ~ClipPreviewPane() override;

    void refresh();
    bool hasSelection() const;
    // The selected thumbnails' names, in display order.
    std::vector<UString> selectedNames() const;
    // The selected thumbnails' full paths, in display order.
    std::vector<std::string> selectedPaths() const;
    const std::vector<ClipPreview*>& previews() const { return m_previews; }
    CPanorama* scrolledArea() const { return m_area; }

    void thumbnailClicked(ClipPreview& preview, bool exclusive);
    void openThumbnail(ClipPreview& preview);
    std::string clipFolderPath(const UString& name) const;

    void Draw(const Rect& area) override;
    void HandleScroll(std::int32_t h, std::int32_t v) override;

    // The full paths given through SendTo, in order, duplicates kept.
    std::vector<std::string> sendToFiles;

private:
    // Keeps the thumbnails whose key (the clip-folder name, or the given file's full path) is
    // listed, in the list's order, and makes the missing ones; true when it made one.
    bool syncPreviews(const std::vector<std::string>& keys, bool givenFiles);
    void layOut(bool added);
    void removePreview(std::size_t index);

    TransferPage& m_owner;
    CPanorama* m_area = nullptr;
    std::vector<ClipPreview*> m_previews;
};

} // namespace pelrano
