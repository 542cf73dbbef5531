#pragma once

#include <cstdint>

#include <QImage>

#include "server/clips/clip_item.h"

namespace pelrano {

// The system clipboard as clipboard sharing sees it: one text and one picture, set together.
// Main thread. Service mode has none.
class ClipboardDirector {
public:
    virtual ~ClipboardDirector() = default;
    // Replaces the clipboard's whole content by the text (none when empty) and the image (none
    // when null); callers give at least one. Raises what the clipboard raises.
    virtual void setContent(const UString& text, const QImage& image) = 0;
    // The clipboard's text, empty when it holds none.
    virtual UString text() = 0;
    // The clipboard's picture, null when it holds none.
    virtual QImage image() = 0;
};

// The desktop's clipboard: the framework's clipboard director (Unicode text and packed bitmap).
class SystemClipboardDirector : public ClipboardDirector {
public:
    void setContent(const UString& text, const QImage& image) override;
    UString text() override;
    QImage image() override;
};

// Puts the clip's texts ("text" and "url" items up to kMaxDecodedClipText, joined by LF, each
// with its own line ends) and its last "jpg" item that decodes on the clipboard, together. A
// clip with neither leaves the clipboard as it was; other types never reach it.
void putClipItemsOnClipboard(ClipboardData& clip, ClipboardDirector& clipboard);

// Appends a "text" item for the clipboard's text (one byte per character when every character
// fits, else UTF-8 behind a byte-order mark) and then a "jpg" item (quality 99) for its
// picture, each only when present; both unnamed.
void readSystemClipboard(ClipboardData& clip, ClipboardDirector& clipboard);

// A 32-bit hash of the clipboard's content (text and picture); equal content, equal hash.
std::uint32_t clipboardContentHash(ClipboardDirector& clipboard);

} // namespace pelrano
