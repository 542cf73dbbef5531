/*
 * Converts between handle memory and the QMimeData that QClipboard holds. PutData builds a new
 * QMimeData for each put and merges in what the program itself put before, recognised through
 * m_lastBlock. Reads go through GetData, which lets readFormat produce the bytes; ReadData and
 * DataSize are built on it. Registered formats are numbered by their position in a shared list of
 * names, and the name gives the MIME type.
 */
#include "framework/windows/c_clipboard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "core/errors/c_exception.h"
#include "framework/drawing/dib.h"
#include "framework/windows/c_application.h"

namespace pelrano {
namespace {

CClipboard* g_clipboard = nullptr;

// Built on first use. Names are only appended, so a position, and with it a format number, stays
// valid: the first name gets 19, the second 20.
std::vector<std::string>& registeredFormats()
{
    static std::vector<std::string> names;
    return names;
}

QString mimeTypeOf(std::int32_t format)
{
    const std::string name = clipboardFormatName(format);
    if (name.empty())
        throwFailure(EINVAL, -1);
    return QStringLiteral("application/x-pelrano-") + QString::fromStdString(name);
}

QClipboard& systemClipboard()
{
    // Asking for the clipboard needs a GUI application object, so a missing or console-only one is
    // turned into ENODEV first.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        throwFailure(ENODEV, -1);
    return *QGuiApplication::clipboard();
}

QByteArray bytesOf(Handle data)
{
    // A null or empty handle gives an empty array. Otherwise the bytes are copied, so the result
    // does not depend on the handle afterwards.
    const std::int32_t size = data != nullptr ? getHandleSize(data) : 0;
    return size > 0 ? QByteArray(static_cast<const char*>(data->block), size) : QByteArray();
}

QString textOf(std::int32_t format, const QByteArray& bytes)
{
    // The length search is bounded by the array size, so text without a terminating NUL is taken
    // whole.
    if (format == CClipboard::kTextFormat)
        return QString::fromUtf8(bytes.constData(),
                                 static_cast<qsizetype>(qstrnlen(bytes.constData(), bytes.size())));
    // Halving the size drops an odd last byte: 7 bytes give 3 units.
    const auto* units = reinterpret_cast<const char16_t*>(bytes.constData());
    const qsizetype count = bytes.size() / 2;
    return QString::fromUtf16(units, std::find(units, units + count, u'\0') - units);
}

// The clipboard's data of a format in the form the program reads it.
QByteArray readFormat(const QMimeData& mime, std::int32_t format)
{
    switch (format) {
    case CClipboard::kTextFormat: {
        // Empty text gets no terminator, because GetData takes a size of 0 to mean that nothing
        // was found.
        const QByteArray text = mime.hasText() ? mime.text().toUtf8() : QByteArray();
        return text.isEmpty() ? text : text + '\0';
    }
    case CClipboard::kUnicodeTextFormat: {
        const QString text = mime.hasText() ? mime.text() : QString();
        if (text.isEmpty())
            return {};
        // The extra unit copies the terminator that utf16() supplies: "ab" gives 6 bytes.
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
    }
    case CClipboard::kDIBFormat: {
        const QImage image = mime.hasImage() ? qvariant_cast<QImage>(mime.imageData()) : QImage();
        Handle dib = imageToPackedDIB(image);
        const QByteArray bytes = bytesOf(dib);
        disposeHandle(dib);
        return bytes;
    }
    default:
        break;
    }
    // mimeTypeOf raises for a number without a name, so unknown formats leave here and simply
    // count as not found.
    if (format < CClipboard::kFirstRegisteredFormat || clipboardFormatName(format).empty())
        return {};
    const QByteArray stored = mime.data(mimeTypeOf(format));
    if (stored.size() < 4)
        return {};
    // Assembles the count from the highest byte down: 05 01 00 00 gives 1 * 256 + 5 = 261. The
    // unsigned cast keeps bytes above 127 from being sign-extended.
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i)
        count = (count << 8) | static_cast<unsigned char>(stored[i]);
    // With a count of 261 but only 10 bytes behind it, 10 are returned; a smaller count cuts off
    // trailing bytes.
    const auto held = static_cast<std::uint32_t>(stored.size() - 4);
    return stored.mid(4, static_cast<qsizetype>(std::min(count, held)));
}

} // namespace

ClassId CClipboard::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CClipboard::CClipboard(bool) : CDirector(CApplication::instance())
{
    // The application stays the next handler, but quitting must not close the clipboard: the
    // application owns it instead of its directors' list.
    if (CApplication* application = CApplication::instance())
        application->RemoveDirector(this);
    g_clipboard = this;
}

CClipboard::~CClipboard()
{
    // If a later object has taken over as the instance, destroying this one leaves that pointer in
    // place.
    if (g_clipboard == this)
        g_clipboard = nullptr;
}

CClipboard* CClipboard::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CClipboard*>(CDirector::IsA(id));
}

CClipboard* CClipboard::instance()
{
    return g_clipboard;
}

void CClipboard::FreeLastBlock()
{
    // After this the next PutData no longer recognises the clipboard's data as its own and starts
    // with an empty set of formats.
    m_lastBlock = nullptr;
}

void CClipboard::EmptyClipboard()
{
    systemClipboard().clear();
}

void CClipboard::Clear()
{
    EmptyClipboard();
}

void CClipboard::PutDataFor(std::int32_t format, Handle data)
{
    PutData(format, data);
}

void CClipboard::PutData(std::int32_t format, Handle data)
{
    QClipboard& clipboard = systemClipboard();
    const QByteArray bytes = bytesOf(data);
    // The clipboard takes ownership of what it is given, so a new object is filled instead of
    // changing the current one. Every refusal below comes before setMimeData and leaves the
    // clipboard as it was.
    auto mime = std::make_unique<QMimeData>();
    // What the program put before stays with the new format.
    if (const QMimeData* current = clipboard.mimeData();
        current != nullptr && current == m_lastBlock.data()) {
        for (const QString& type : current->formats())
            mime->setData(type, current->data(type));
    }
    if (format == kTextFormat || format == kUnicodeTextFormat) {
        mime->setText(textOf(format, bytes));
    } else if (format == kDIBFormat) {
        const QImage image = dibToImage(bytes.constData(), static_cast<std::int32_t>(bytes.size()));
        if (image.isNull())
            throwFailure(EINVAL, -1);
        mime->setImageData(image);
    } else if (format >= kFirstRegisteredFormat) {
        QByteArray stored(4, '\0');
        // The loop writes the lowest byte first and shifts the count away: 261 is stored as 05 01
        // 00 00.
        auto count = static_cast<std::uint32_t>(bytes.size());
        for (int i = 0; i < 4; ++i, count >>= 8)
            stored[i] = static_cast<char>(count & 0xFF);
        mime->setData(mimeTypeOf(format), stored + bytes);
    } else {
        throwFailure(EINVAL, -1);
    }
    // Has to come before release(), which empties the unique_ptr. The QPointer becomes null by
    // itself when the clipboard deletes the object.
    m_lastBlock = mime.get();
    clipboard.setMimeData(mime.release());
}

bool CClipboard::GetData(std::int32_t format, Handle data)
{
    // Reset first, so that a failure on the way leaves 0 and not the size of an earlier read.
    m_lastSize = 0;
    const QMimeData* mime = systemClipboard().mimeData();
    const QByteArray bytes = mime != nullptr ? readFormat(*mime, format) : QByteArray();
    m_lastSize = static_cast<std::int32_t>(bytes.size());
    if (m_lastSize == 0)
        return false;
    // The handle is touched only once data has been found; otherwise its old contents remain.
    if (data != nullptr) {
        if (!resizeHandleBlock(data, m_lastSize))
            failIfAllocError();
        std::memcpy(data->block, bytes.constData(), static_cast<std::size_t>(m_lastSize));
    }
    return true;
}

bool CClipboard::ReadData(std::int32_t format, Handle* data)
{
    *data = nullptr;
    // Starts empty and is grown by GetData. It reaches the caller only on success; both other ways
    // out dispose of it.
    Handle handle = newHandleBlock(0);
    failIfNull(handle);
    try {
        if (GetData(format, handle)) {
            *data = handle;
            return true;
        }
    } catch (...) {
        disposeHandle(handle);
        throw;
    }
    disposeHandle(handle);
    return false;
}

std::int32_t CClipboard::DataSize(std::int32_t format)
{
    // A null handle makes GetData measure without copying. Failures caught here count as no data.
    try {
        return GetData(format, nullptr) ? m_lastSize : 0;
    } catch (const CException&) {
    } catch (const std::exception&) {
    }
    return 0;
}

std::int32_t registerClipboardFormat(std::string_view name)
{
    // The name becomes part of a MIME type, hence the narrow character set. Case counts: "Abc" and
    // "abc" get different numbers.
    const bool wellFormed =
        !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.';
        });
    if (!wellFormed)
        return 0;
    std::vector<std::string>& names = registeredFormats();
    auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) {
        // Appending may move the list's storage and invalidate found, so it is set again
        // afterwards.
        names.emplace_back(name);
        found = names.end() - 1;
    }
    return CClipboard::kFirstRegisteredFormat + static_cast<std::int32_t>(found - names.begin());
}

std::string clipboardFormatName(std::int32_t format)
{
    const std::vector<std::string>& names = registeredFormats();
    // Widened to 64 bits so that subtracting 19 from a very negative format cannot overflow.
    const std::int64_t index = static_cast<std::int64_t>(format) - CClipboard::kFirstRegisteredFormat;
    return index >= 0 && index < static_cast<std::int64_t>(names.size())
               ? names[static_cast<std::size_t>(index)]
               : std::string();
}

} // namespace pelrano
