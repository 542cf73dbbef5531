#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <QPointer>

#include "framework/memory/handle_memory.h"
#include "framework/windows/c_director.h"

class QClipboard;
class QMimeData;

namespace pelrano {

// The framework's one access point to the system clipboard (QClipboard): a director without a
// window whose next handler is the application. The application owns it (CreateClipboard) and
// keeps it out of the directors that quitting closes, so it lives as long as the application.
// Data is exchanged as handle memory.
//
// Formats, as the system clipboard holds them:
// - 1 (text): 8-bit text in UTF-8, and 13 (Unicode text): UTF-16 units in host order, both
//   up to the first NUL, as the clipboard's UTF-8 text ("text/plain"). Read back, each ends
//   with one NUL (one byte, or one unit).
// - 8 (device-independent bitmap): a packed bitmap (dib.h) put as the clipboard's image; the
//   clipboard's image reads back as a 32-bit packed bitmap of its size.
// - 19 and up (registered with registerClipboardFormat): "application/x-pelrano-<name>",
//   stored as a 32-bit little-endian byte count and the bytes. Read back, the count is
//   bounded by what the clipboard really holds, so another program's data cannot make a read
//   reach past it.
// Other standard formats (2 to 18) have no counterpart here: putting one raises EINVAL, and
// none is ever found.
//
// Failures raise the system error number as a framework failure (code, message number -1):
// ENODEV without a Qt GUI application, EINVAL for a format or bitmap the clipboard cannot take;
// kOutOfMemory when memory runs out. Main thread only.
class CClipboard : public CDirector {
public:
    static constexpr std::int32_t kTextFormat = 1;
    static constexpr std::int32_t kDIBFormat = 8;
    static constexpr std::int32_t kUnicodeTextFormat = 13;
    static constexpr std::int32_t kFirstRegisteredFormat = 19;

    // A director of the application (the flag is not read); the program-wide clipboard.
    explicit CClipboard(bool flag = false);
    ~CClipboard() override;

    CClipboard* IsA(ClassId id) override;
    static ClassId classId();
    // The program-wide clipboard director, or null.
    static CClipboard* instance();

    // Forgets the data last handed over: it belongs to the system clipboard.
    virtual void FreeLastBlock();
    // Adds a copy of the handle's bytes under the format to what the program last put (the
    // clipboard's other contents are replaced: callers empty it first).
    virtual void PutData(std::int32_t format, Handle data);
    // Whether data of the format is on the clipboard and not empty; with a handle, the data
    // is copied into it (resized to fit). lastSize() is always updated.
    virtual bool GetData(std::int32_t format, Handle data);
    virtual void Clear();
    virtual void EmptyClipboard();
    virtual void PutDataFor(std::int32_t format, Handle data);
    // A new handle filled by GetData, owned by the caller; false and null when there is no
    // data, and on a failure (raised on) the handle is freed.
    virtual bool ReadData(std::int32_t format, Handle* data);
    // The size GetData finds, 0 when there is none; never raises.
    virtual std::int32_t DataSize(std::int32_t format);

    std::int32_t lastSize() const { return m_lastSize; }

private:
    QPointer<QMimeData> m_lastBlock;
    std::int32_t m_lastSize = 0;
};

// The format number of a name (letters, digits, '-', '.'; 1 to 64 characters), from 19 up,
// the same number for the same name for the whole run. 0 for a name not of that form.
std::int32_t registerClipboardFormat(std::string_view name);
// The name of a registered format, or empty.
std::string clipboardFormatName(std::int32_t format);

} // namespace pelrano
