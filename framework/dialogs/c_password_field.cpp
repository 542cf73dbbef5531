#include "framework/dialogs/c_password_field.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/errors/c_exception.h"
#include "framework/memory/handle_memory.h"

namespace pelrano {

namespace {

// Overwrites a block so the secret does not linger in freed memory; the volatile writes are
// not dropped as dead stores.
void wipe(void* block, std::int32_t size)
{
    auto* bytes = static_cast<volatile unsigned char*>(block);
    for (std::int32_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

void wipeAndDispose(Handle handle)
{
    if (handle == nullptr)
        return;
    wipe(handle->block, getHandleSize(handle));
    disposeHandle(handle);
}

} // namespace

CPasswordField::CPasswordField(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width,
                               std::int32_t height, std::int32_t h, std::int32_t v, SizingMode hSizing,
                               SizingMode vSizing)
    : CDialogTextFix(enclosure, nextHandler, width, height, h, v, hSizing, vSizing, false, false, false)
{
    m_hidden = newHandle(0);
    failIfNull(m_hidden);
}

CPasswordField::~CPasswordField()
{
    wipeAndDispose(m_hidden);
}

void CPasswordField::ClearHidden()
{
    Handle empty = newHandle(0);
    failIfNull(empty);
    wipeAndDispose(m_hidden);
    m_hidden = empty;
    CEditText::SetText(u"", 0);
}

void CPasswordField::appendHidden(const char16_t* units, std::int32_t count)
{
    const std::int32_t oldSize = getHandleSize(m_hidden);
    const auto added = static_cast<std::int32_t>(count * sizeof(char16_t));
    Handle grown = newHandle(oldSize + added);
    failIfNull(grown);
    if (oldSize > 0)
        std::memcpy(grown->block, m_hidden->block, static_cast<std::size_t>(oldSize));
    std::memcpy(static_cast<char*>(grown->block) + oldSize, units, static_cast<std::size_t>(added));
    wipeAndDispose(m_hidden);
    m_hidden = grown;
}

void CPasswordField::UpdateMask()
{
    const std::int32_t count = std::min(getHandleSize(m_hidden) / 2, kMaxMask);
    const std::u16string mask(static_cast<std::size_t>(count), u'*');
    CEditText::SetText(mask.data(), count);
    SetSelection(count, count, true);
}

void CPasswordField::HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    std::int32_t start = 0;
    std::int32_t end = 0;
    GetSelection(start, end);
    if (start != end) {
        ClearHidden();
        NotifyDependents(kTextChanged, nullptr);
    }
    if (character == kBackspaceCharacter || keyCode == kVkDelete) {
        ClearHidden();
        return;
    }
    // What the key types: the record's text when it carries one (a key without a key code of
    // its own, a character beyond 8 bits, input-method text), else the character itself. A key
    // held with Control (without Alt) types nothing, whatever text the keyboard gives it, nor
    // does a key that wrote no text (Insert, Help, a function key): those go on as keys.
    const bool withText = event != nullptr && !event->text.empty();
    const char16_t first = withText ? event->text.front() : character;
    const bool control = event != nullptr && (event->modifiers & (kControlKey | kAltKey)) == kControlKey;
    if (control || first < 32 || first == kForwardDeleteCharacter || keyWroteNoText(event)) {
        const bool paste =
            character == kPasteCharacter || first == kPasteCharacter || (control && keyCode == 'V');
        if (!paste)
            CDialogText::HandleKeyDown(character, keyCode, event);
        return;
    }
    if (withText)
        appendHidden(event->text.data(), static_cast<std::int32_t>(event->text.size()));
    else
        appendHidden(&character, 1);
    UpdateMask();
    SetChanged(true);
    NotifyDependents(kTextChanged, nullptr);
}

void CPasswordField::ExecuteCommand(std::int32_t command)
{
    if (command == kPasteCommand)
        return;
    if (command == kCutCommand || command == kClearCommand) {
        // Taking a part of the asterisks away would leave the hidden text longer than its mask:
        // the whole password goes, as with a key typed over a selection.
        std::int32_t start = 0;
        std::int32_t end = 0;
        GetSelection(start, end);
        if (start != end) {
            ClearHidden();
            SetChanged(true);
            NotifyDependents(kTextChanged, nullptr);
        }
        return;
    }
    CDialogTextFix::ExecuteCommand(command);
}

void CPasswordField::SetText(const char16_t* characters, std::int32_t length)
{
    Handle replaced = newHandle(std::max(length, 0) * 2);
    failIfNull(replaced);
    if (length > 0)
        std::memcpy(replaced->block, characters, static_cast<std::size_t>(length) * 2);
    wipeAndDispose(m_hidden);
    m_hidden = replaced;
    UpdateMask();
}

Handle CPasswordField::GetTextHandle()
{
    return m_hidden;
}

void CPasswordField::GetTextString(UString& out)
{
    out.assignWide(static_cast<const char16_t*>(m_hidden->block), getHandleSize(m_hidden) / 2);
}

} // namespace pelrano
