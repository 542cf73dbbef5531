#include "server/clips/clip_clipboard.h"

#include <QBuffer>
#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/errors/c_exception.h"
#include "framework/drawing/dib.h"
#include "framework/memory/handle_memory.h"
#include "framework/windows/c_clipboard.h"
#include "server/clips/clip_files.h"

namespace pelrano {

namespace {

// The largest picture item decoded for the clipboard.
constexpr std::int64_t kMaxClipboardPicture = 64 * 1024 * 1024;

CClipboard& systemClipboard()
{
    CClipboard* clipboard = CClipboard::instance();
    if (clipboard == nullptr)
        throwFailure(ENODEV, -1);
    return *clipboard;
}

// A handle for the data; freed when it goes.
struct OwnedHandle {
    Handle handle = nullptr;
    ~OwnedHandle() { disposeHandle(handle); }
};

std::uint32_t fnv1aStep(std::uint32_t hash, const void* bytes, std::size_t n)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < n; ++i)
        hash = (hash ^ p[i]) * 16777619u;
    return hash;
}

} // namespace

void SystemClipboardDirector::setContent(const UString& text, const QImage& image)
{
    CClipboard& clipboard = systemClipboard();
    clipboard.EmptyClipboard();
    if (!text.isEmpty()) {
        const std::u16string& units = text.text();
        OwnedHandle data{newHandle(static_cast<std::int32_t>((units.size() + 1) * 2))};
        std::memcpy(data.handle->block, units.c_str(), (units.size() + 1) * 2);
        clipboard.PutData(CClipboard::kUnicodeTextFormat, data.handle);
    }
    if (!image.isNull()) {
        OwnedHandle dib{imageToPackedDIB(image)};
        clipboard.PutData(CClipboard::kDIBFormat, dib.handle);
    }
}

UString SystemClipboardDirector::text()
{
    OwnedHandle data;
    UString text;
    if (!systemClipboard().ReadData(CClipboard::kUnicodeTextFormat, &data.handle) || data.handle == nullptr)
        return text;
    const auto* units = static_cast<const char16_t*>(data.handle->block);
    const std::int32_t count = getHandleSize(data.handle) / 2;
    std::int32_t length = 0;
    while (length < count && units[length] != 0)
        ++length;
    text.appendWide(units, length, 0);
    return text;
}

QImage SystemClipboardDirector::image()
{
    OwnedHandle data;
    if (!systemClipboard().ReadData(CClipboard::kDIBFormat, &data.handle) || data.handle == nullptr)
        return {};
    return dibToImage(data.handle->block, getHandleSize(data.handle));
}

void putClipItemsOnClipboard(ClipboardData& clip, ClipboardDirector& clipboard)
{
    UString text;
    QImage image;
    for (std::int32_t i = 0; i < clip.items.count(); ++i) {
        ClipboardItem& item = *clip.items.get(i);
        DataBuffer bytes;
        if (item.type == "jpg") {
            if (!item.readAll(bytes, kMaxClipboardPicture))
                continue;
            QImage decoded;
            if (decoded.loadFromData(bytes.data(), static_cast<int>(bytes.length())))
                image = decoded;
        } else if (item.type == "text" || item.type == "url") {
            if (!item.readAll(bytes, kMaxDecodedClipText))
                continue;
            if (!text.isEmpty())
                text += "\n";
            text += UString(bytes);
        }
    }
    if (text.isEmpty() && image.isNull())
        return;
    clipboard.setContent(text, image);
}

void readSystemClipboard(ClipboardData& clip, ClipboardDirector& clipboard)
{
    const UString text = clipboard.text();
    if (!text.isEmpty()) {
        UString stored = text;
        stored.setCodePage(text.hasNonLatin1() ? kCodePageUTF8 : kCodePageBytes);
        clip.add(new ClipboardItem("text"))->getData().appendText(stored, true);
    }
    const QImage image = clipboard.image();
    if (image.isNull())
        return;
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", 99) || jpeg.isEmpty())
        return;
    clip.add(new ClipboardItem("jpg"))->getData().appendBytes(jpeg.constData(), jpeg.size());
}

std::uint32_t clipboardContentHash(ClipboardDirector& clipboard)
{
    std::uint32_t hash = 2166136261u;
    const UString text = clipboard.text();
    hash = fnv1aStep(hash, text.text().data(), text.text().size() * sizeof(char16_t));
    const QImage image = clipboard.image().convertToFormat(QImage::Format_RGB32);
    if (!image.isNull()) {
        const int size[2] = {image.width(), image.height()};
        hash = fnv1aStep(hash, size, sizeof size);
        hash = fnv1aStep(hash, image.constBits(), static_cast<std::size_t>(image.sizeInBytes()));
    }
    return hash;
}

} // namespace pelrano
