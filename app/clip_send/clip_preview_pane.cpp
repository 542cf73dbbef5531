#include "app/clip_send/clip_preview_pane.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/clip_send/clip_paths.h"
#include "app/clip_send/transfer_page.h"
#include "core/bytes/data_buffer.h"
#include "core/system/logger.h"
#include "core/text/code_page.h"
#include "framework/drawing/drawing_context.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/loop/event_record.h"
#include "framework/text/wrapping_text_field.h"
#include "framework/views/c_pane_border.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_view.h"
#include "server/clips/clip_files.h"
#include "server/clips/clip_manager.h"
#include "server/files/file_manager.h"

namespace pelrano {

namespace {

constexpr std::int16_t kPreviewFont = 2;
constexpr std::int32_t kPreviewFontSize = 12;
constexpr std::int32_t kPreviewGap = 4;

// At most `limit` bytes of the file's start; a UTF-8 sequence cut at the end is dropped.
bool readFileStart(const std::string& path, std::int64_t limit, DataBuffer& out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string bytes(static_cast<std::size_t>(limit), '\0');
    file.read(bytes.data(), limit);
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (static_cast<std::int64_t>(bytes.size()) == limit) {
        std::size_t end = bytes.size();
        std::size_t back = 0;
        while (end > 0 && back < 3 && (static_cast<unsigned char>(bytes[end - 1]) & 0xC0) == 0x80) {
            --end;
            ++back;
        }
        if (end > 0 && (static_cast<unsigned char>(bytes[end - 1]) & 0xC0) == 0xC0)
            bytes.resize(end - 1);
    }
    out.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return true;
}

} // namespace

ClipPreview::ClipPreview(CPanorama& area, ClipPreviewPane& owner, const UString& name)
    : CPane(&area, &owner, 0, 0, 0, 0, SizingMode::fixed, SizingMode::fixed), m_owner(owner), m_name(name)
{
    Rect frame;
    area.GetFrame(frame);
    ChangeSize(Rect{0, 0, frame.width(), frame.height()}, false);
    SetAcceptsClicks(true);
}

void ClipPreview::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    Refresh();
}

void ClipPreview::setFullPath(const std::string& path)
{
    m_fullPath = path;
    m_name = UString(lastPathComponent(path).c_str());
}

std::string ClipPreview::getFullPath() const
{
    return m_fullPath.empty() ? m_owner.clipFolderPath(m_name) : m_fullPath;
}

void ClipPreview::loadContent(std::int32_t width)
{
    const std::string path = getFullPath();
    const std::string name = m_name.toMultiByte(kCodePageUTF8);
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(path, error);
    const auto size = regular ? static_cast<std::int64_t>(std::filesystem::file_size(path, error)) : -1;
    if (!regular || error)
        return;
    Rect frame;
    GetFrame(frame);
    const std::int32_t limit = frame.height() - 10;
    std::int32_t contentHeight = 0;
    const bool picture = pathEndsWithIgnoringCase(name, ".jpg") || pathEndsWithIgnoringCase(name, ".png");
    if (pathEndsWithIgnoringCase(name, ".txt")) {
        DataBuffer bytes;
        if (!readFileStart(path, kTextLimit, bytes))
            return;
        m_textHeight = wrapText(UString(bytes), width);
        contentHeight = std::min(limit, m_textHeight);
    } else if (picture && size <= kPictureLimit && m_picture.load(QString::fromStdString(path))) {
        contentHeight = std::min(limit, m_picture.height());
    } else {
        // The type's icon with the name under it (a picture too large to read is such a file).
        const std::size_t dot = name.rfind('.');
        DataBuffer icon;
        if (FileManager::getFileIcon(icon, UString(dot == std::string::npos ? "" : name.c_str() + dot + 1)))
            m_picture.loadFromData(icon.data(), static_cast<int>(icon.length()));
        m_textHeight = wrapText(m_name, width);
        contentHeight = std::min(limit, (m_picture.isNull() ? 0 : m_picture.height()) + m_textHeight);
    }
    ChangeSize(Rect{0, 0, width - frame.width(), contentHeight + 10 - frame.height()}, false);
}

std::int32_t ClipPreview::wrapText(const UString& text, std::int32_t width)
{
    UString shown = text;
    if (shown.length() > kShownCharacters)
        shown.remove(kShownCharacters, -1);
    Prepare();
    setTextFont(kPreviewFont);
    setTextSize(kPreviewFontSize);
    Rect frame;
    GetFrame(frame);
    m_text = UString();
    m_hasText = true;
    std::int32_t height = 0;
    wrapTextToWidth(m_text, shown, 0, width - 10, frame.height() - 10, &height);
    return height;
}

void ClipPreview::Draw(const Rect&)
{
    Prepare();
    Rect frame;
    GetFrame(frame);
    const Rect box{0, 0, frame.width(), frame.height()};
    setForeColor(m_selected ? makeRGB(224, 224, 255) : makeRGB(255, 255, 255));
    paintRoundRect(box, 8, 8);
    setForeColor(m_selected ? makeRGB(128, 192, 240) : makeRGB(192, 192, 192));
    frameRoundRect(box, 8, 8);
    Rect r{5, 5, box.right - 5, box.bottom - 5};
    if (!m_picture.isNull()) {
        if (m_hasText)
            r.bottom -= m_textHeight;
        const std::int32_t w = std::min(m_picture.width(), r.width());
        const std::int32_t h = std::min(m_picture.height(), r.height());
        const std::int32_t left = r.left + (r.width() - w) / 2;
        const std::int32_t top = r.top + (r.height() - h) / 2;
        if (DrawingContext* context = drawingState().context)
            context->drawImage(Rect{left, top, left + w, top + h}, m_picture, 0xCC0020);
        r = Rect{0, r.bottom, r.right, r.bottom + m_textHeight};
    }
    if (!m_hasText)
        return;
    setForeColor(makeRGB(0, 0, 0));
    setTextFont(kPreviewFont);
    setTextSize(kPreviewFontSize);
    FontMetricsRecord metrics;
    getFontMetrics(metrics);
    const std::int32_t lineHeight = metrics.ascent + metrics.descent + metrics.leading;
    std::int32_t top = r.top;
    const std::u16string all(m_text.text());
    std::size_t start = 0;
    while (start <= all.size() && top < r.bottom) {
        std::size_t end = all.find_first_of(u"\r\n", start);
        const std::u16string line =
            all.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        const std::int32_t lineWidth = textWidth(line);
        moveTo(m_picture.isNull() ? r.left : r.left + (r.width() - lineWidth) / 2, top + metrics.ascent);
        drawStringAtPen(line);
        top += lineHeight;
        if (end == std::u16string::npos)
            break;
        start = end + (all.compare(end, 2, u"\r\n") == 0 ? 2 : 1);
    }
}

void ClipPreview::HandleClick(const EventRecord&, std::int32_t, std::int32_t, std::uint32_t modifiers,
                              std::uint32_t)
{
    const bool toggling = (modifiers & (kShiftKey | kControlKey)) != 0;
    if (!toggling && clickCount() == 2) {
        m_owner.openThumbnail(*this);
        return;
    }
    setSelected(toggling ? !m_selected : true);
    m_owner.thumbnailClicked(*this, !toggling);
}

ClipPreviewPane::ClipPreviewPane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width,
                                 std::int32_t height, std::int32_t left, std::int32_t top,
                                 TransferPage& owner)
    : CScrollPane(enclosure, nextHandler, width, height, left, top, SizingMode::fixed, SizingMode::fixed,
                  false, true),
      m_owner(owner)
{
    m_area = new CPanorama(this, nextHandler, 0, 0, 0, 0, SizingMode::stretch, SizingMode::stretch);
    m_area->SetAcceptsClicks(true);
    SetPanorama(m_area);
    m_area->FitToEnclosureInterior(true, true);
    auto border = std::make_unique<CPaneBorder>(0xF);
    border->SetColorRGB(160, 160, 160);
    SetBorder(std::move(border));
    SetAcceptsClicks(true);
    SetSteps(12, 12);
}

ClipPreviewPane::~ClipPreviewPane() = default;

std::string ClipPreviewPane::clipFolderPath(const UString& name) const
{
    ClipManager* clips = m_owner.clips();
    if (clips == nullptr)
        return {};
    ClipFile file;
    file.name = name;
    return clips->getClipFilePath(file).toMultiByte(kCodePageUTF8);
}

void ClipPreviewPane::removePreview(std::size_t index)
{
    ClipPreview* preview = m_previews[index];
    m_previews.erase(m_previews.begin() + static_cast<std::ptrdiff_t>(index));
    m_area->RemoveSubview(preview);
    delete preview;
}

bool ClipPreviewPane::syncPreviews(const std::vector<std::string>& keys, bool givenFiles)
{
    const auto keyOf = [givenFiles](ClipPreview* preview) {
        return givenFiles ? preview->getFullPath() : std::string(preview->name().toMultiByte(kCodePageUTF8));
    };
    for (std::size_t i = m_previews.size(); i-- > 0;) {
        if (std::find(keys.begin(), keys.end(), keyOf(m_previews[i])) == keys.end())
            removePreview(i);
    }
    bool added = false;
    std::vector<ClipPreview*> ordered;
    for (const std::string& key : keys) {
        const auto sameKey = [&key, &keyOf](ClipPreview* preview) { return keyOf(preview) == key; };
        if (auto found = std::find_if(m_previews.begin(), m_previews.end(), sameKey);
            found != m_previews.end()) {
            ordered.push_back(*found);
            m_previews.erase(found);
            continue;
        }
        if (std::any_of(ordered.begin(), ordered.end(), sameKey))
            continue; // a path given twice has one thumbnail
        auto* preview = new ClipPreview(*m_area, *this, givenFiles ? UString() : UString(key.c_str()));
        if (givenFiles) {
            preview->setFullPath(key);
            preview->setSelected(true);
        }
        Rect frame;
        m_area->GetFrame(frame);
        preview->loadContent(frame.width() - 4);
        ordered.push_back(preview);
        added = true;
    }
    while (!m_previews.empty())
        removePreview(m_previews.size() - 1);
    m_previews = std::move(ordered);
    return added;
}

void ClipPreviewPane::refresh()
{
    bool added = false;
    if (sendToFiles.empty()) {
        std::vector<std::string> names;
        if (ClipManager* clips = m_owner.clips()) {
            for (const ClipFile& file : clips->clipFiles())
                names.emplace_back(file.name.toMultiByte(kCodePageUTF8));
        }
        added = syncPreviews(names, false);
    } else {
        added = syncPreviews(sendToFiles, true);
    }
    layOut(added);
}

void ClipPreviewPane::layOut(bool added)
{
    std::int32_t y = kPreviewGap;
    for (ClipPreview* preview : m_previews) {
        preview->Place(1, y, false);
        Rect frame;
        preview->GetFrame(frame);
        y += frame.height() + kPreviewGap;
    }
    if (added)
        m_area->ScrollTo(Point{0, 0}, true);
    Rect bounds;
    m_area->GetBounds(bounds);
    bounds.bottom = bounds.top + y;
    m_area->SetBounds(bounds);
    m_owner.refreshClipControls();
    if (added)
        Refresh();
}

bool ClipPreviewPane::hasSelection() const
{
    return std::any_of(m_previews.begin(), m_previews.end(),
                       [](ClipPreview* preview) { return preview->isSelected(); });
}

std::vector<UString> ClipPreviewPane::selectedNames() const
{
    std::vector<UString> names;
    for (ClipPreview* preview : m_previews) {
        if (preview->isSelected())
            names.push_back(preview->name());
    }
    return names;
}

std::vector<std::string> ClipPreviewPane::selectedPaths() const
{
    std::vector<std::string> paths;
    for (ClipPreview* preview : m_previews) {
        if (preview->isSelected())
            paths.push_back(preview->getFullPath());
    }
    return paths;
}

void ClipPreviewPane::thumbnailClicked(ClipPreview& preview, bool exclusive)
{
    if (exclusive) {
        for (ClipPreview* other : m_previews) {
            if (other != &preview)
                other->setSelected(false);
        }
    }
    m_owner.refreshClipControls();
}

void ClipPreviewPane::openThumbnail(ClipPreview& preview)
{
    const std::string path = preview.getFullPath();
    if (sendToFiles.empty() && !isOpenableClipFile(path)) {
        m_owner.openClipFolder();
        return;
    }
    if (!m_owner.openFile(path)) {
        UString text("Error opening clipboard file ");
        m_owner.showAlert(text);
        if (m_owner.logger() != nullptr) {
            text += "\n";
            text += path.c_str();
            m_owner.logger()->log(text);
        }
    }
}

void ClipPreviewPane::Draw(const Rect&)
{
    Prepare();
    Rect frame;
    GetFrame(frame);
    setForeColor(makeRGB(255, 255, 255));
    paintRect(Rect{0, 0, frame.width(), frame.height()});
}

void ClipPreviewPane::HandleScroll(std::int32_t h, std::int32_t v)
{
    CScrollPane::HandleScroll(h, v);
    Refresh();
}

} // namespace pelrano
