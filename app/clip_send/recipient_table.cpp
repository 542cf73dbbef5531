/*
 * Keeps a one-column table of receivers in step with a discovery object and turns a row, a dropped
 * clip or a typed address into a send. Discovery's first hook runs syncRows, which adjusts the
 * number of rows, while drawing and sending look a receiver up by row number at that moment. The
 * send paths meet in sendClipboardToServer, where the page's sendingClip flag lets one send run at
 * a time. Changes of rows or selection end in a refresh of the page's controls. The page can go
 * first, so the owner pointer is tested before use.
 */
#include "app/clip_send/recipient_table.h"

#include <utility>

#include "app/clip_send/transfer_page.h"
#include "app/printers/row_tables.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/drawing/drawing_context.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/drawing/image_object.h"
#include "framework/drawing/resource_picture.h"
#include "server/client/pelrano_server.h"
#include "server/client/recipient_server.h"
#include "server/clips/clip_item.h"
#include "server/wire/peer_identity.h"

namespace pelrano {

namespace {

constexpr std::int16_t kRecipientFont = 3;
constexpr std::int32_t kRecipientFontSize = 13;
// A receiver whose app has no picture of its own; the mark that files may be dropped on a row.
constexpr std::uint16_t kReceiverPicture = 6015;
constexpr std::uint16_t kDropPicture = 6021;

} // namespace

// The hooks capture this and read m_owner when they are called, so detachOwner takes effect on
// them without replacing them. The row hook needs no test of its own, because refreshOwner makes
// it.
RecipientTable::RecipientTable(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width,
                               std::int32_t height, std::int32_t left, std::int32_t top, TransferPage& owner,
                               EventLoop& loop, RecipientDnssd* dnssd)
    : CTable(enclosure, nextHandler, width, height, left, top, SizingMode::fixed, SizingMode::fixed),
      m_owner(&owner), m_discovery(loop,
                                   RecipientDiscovery::Hooks{[this] { syncRows(); },
                                                             [this] {
                                                                 if (m_owner != nullptr)
                                                                     m_owner->recipientAdded();
                                                             },
                                                             [this](const UString& text) {
                                                                 if (m_owner != nullptr)
                                                                     m_owner->showAlert(text);
                                                             },
                                                             owner.logger()},
                                   dnssd)
{
    AddCols(1, 0);
    SetColWidth(0, width);
    SetStandardCellSize(width, kRowHeight);
}

RecipientTable::~RecipientTable() = default;

void RecipientTable::HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v,
                                 std::uint32_t modifiers, std::uint32_t time)
{
    CTable::HandleClick(event, h, v, modifiers, time);
    if (recipients().empty())
        ExecuteCommand(kNoRecipientCommand);
}

void RecipientTable::SelectCellRect(const Rect& cells, bool extend, bool redraw)
{
    // The base class changes the selection first: the refresh asks hasSelectedRow whether Send may
    // be clicked and would otherwise see the old answer. DeselectCellRect keeps the same order.
    CTable::SelectCellRect(cells, extend, redraw);
    refreshOwner();
}

void RecipientTable::DeselectCellRect(const Rect& cells, bool redraw)
{
    CTable::DeselectCellRect(cells, redraw);
    refreshOwner();
}

void RecipientTable::PaintCell(std::int32_t column, std::int32_t row, const Rect& rect)
{
    const auto& list = recipients();
    // Rows are only a count, so a paint that comes before syncRows has caught up with a shorter
    // list may ask for a row that has no receiver.
    if (row < 0 || static_cast<std::size_t>(row) >= list.size())
        return;
    const RecipientServer& recipient = *list[static_cast<std::size_t>(row)];
    Prepare();
    if (DrawingContext* context = drawingState().context) {
        const ImageObject* picture = nullptr;
        // The picture id must fit 16 bits before the cast: 70000 would wrap to 4464 and pick an
        // unrelated picture. An id out of range, or one without a picture, falls back to the
        // general receiver picture.
        if (const std::int32_t id = appIconResourceId(recipient.model); id > 0 && id <= 0xFFFF)
            picture = controlPicture(static_cast<std::uint16_t>(id));
        if (picture == nullptr)
            picture = controlPicture(kReceiverPicture);
        if (picture != nullptr)
            drawImage(picture, *context, rect.left + 3, rect.top + 5, 40, 40, 0);
        // The margins follow from the 50-pixel row: 9 + 32 + 9 here, 5 + 40 + 5 for the picture on
        // the left.
        if (const ImageObject* drop = controlPicture(kDropPicture))
            drawImage(drop, *context, rect.right - 36, rect.top + 9, 32, 32, 0);
    }
    setForeColor(IsCellSelected(column, row) ? makeRGB(255, 255, 255) : makeRGB(64, 64, 64));
    setTextFont(kRecipientFont);
    setTextSize(kRecipientFontSize);
    moveTo(rect.left + 50, rect.top + 20);
    drawStringAtPen(recipient.name.text());
    moveTo(rect.left + 50, rect.top + 38);
    drawStringAtPen(recipient.address.text());
}

std::string RecipientTable::DumpText() const
{
    std::string text;
    for (const auto& recipient : recipients()) {
        if (!text.empty())
            text += "; ";
        text += utf8Of(recipient->name) + " | " + utf8Of(recipient->address);
    }
    return text;
}

std::string RecipientTable::DumpMarks() const
{
    return rowTableDumpMarks(*this);
}

bool RecipientTable::startRecipientBrowse(bool showErrors)
{
    m_discovery.stopDiscovery();
    if (m_owner != nullptr)
        m_owner->showNetworkName();
    return m_discovery.startRecipientBrowse(showErrors);
}

void RecipientTable::stopDiscovery()
{
    m_discovery.stopDiscovery();
}

bool RecipientTable::hasSelectedRow() const
{
    Point cell;
    return GetFirstSelected(true, cell);
}

void RecipientTable::sendToSelection()
{
    if (manualAddressField != nullptr && manualAddressField->IsShownOnScreen())
        connectToManualAddress();
    else
        sendToSelectedRow();
}

void RecipientTable::sendToSelectedRow()
{
    Point cell;
    if (GetFirstSelected(true, cell))
        sendToRow(cell.v);
}

void RecipientTable::sendToRow(std::int32_t row)
{
    const auto& list = recipients();
    // The test for a running send comes before m_currentServer is replaced, so currentServer()
    // keeps naming the server of the send that is under way.
    if (row < 0 || static_cast<std::size_t>(row) >= list.size() || m_owner == nullptr || m_owner->sendingClip)
        return;
    const RecipientServer& recipient = *list[static_cast<std::size_t>(row)];
    m_currentServer = std::make_shared<PelranoServer>(recipient.address, recipient.port, UString(), nullptr);
    sendClipboardToServer(m_currentServer);
}

void RecipientTable::connectToManualAddress()
{
    const std::string text =
        manualAddressField != nullptr ? manualAddressField->GetTextUString().toMultiByte(kCodePageUTF8) : "";
    const std::optional<ManualAddress> address = parseManualAddress(text);
    if (m_owner == nullptr)
        return;
    if (!address) {
        m_owner->showAlert(AppLanguage::lookup("INVALID_TANDRELWICK_IP_ADDRESS"));
        return;
    }
    if (m_owner->sendingClip)
        return;
    // Reached only by an address that parsed while no send runs, so a refused text never replaces
    // the kept one. The text is kept as typed, and showManualAddress offers it again.
    m_owner->keepManualAddress(manualAddressField->GetTextUString());
    m_currentServer =
        std::make_shared<PelranoServer>(UString(address->host.c_str()), address->port, UString(), nullptr);
    sendClipboardToServer(m_currentServer);
}

void RecipientTable::sendClipboardToServer(std::shared_ptr<PelranoServer> server)
{
    if (m_owner == nullptr || m_owner->sendingClip)
        return;
    // Set before the clip is filled, so a call that arrives meanwhile is turned away by the test
    // above. ClipSendListener reads the same flag and would report a send started without it as
    // cancelled.
    m_owner->sendingClip = true;
    // Moving the pointer out empties pendingClipData, so a dropped clip goes out once and the
    // following send builds its own.
    std::unique_ptr<ClipboardData> clip = std::move(pendingClipData);
    if (clip == nullptr) {
        clip = std::make_unique<ClipboardData>();
        m_owner->fillClip(*clip);
    }
    m_owner->startSend(*clip, getSenderName(), std::move(server));
    m_owner->refreshClipControls();
}

void RecipientTable::syncRows()
{
    // Only the counts are compared: 3 receivers and 1 row give 2, so two rows are added; 1
    // receiver and 3 rows give -2, so two are deleted. At 0 the table is still redrawn, since the
    // list may hold other receivers than before.
    const std::int32_t difference = static_cast<std::int32_t>(recipients().size()) - GetNumRows();
    if (difference > 0) {
        AddRows(difference, 0);
        // Rows were just added, so a list of one means the table was empty before; a selection the
        // user made among several rows is left alone.
        if (recipients().size() == 1)
            SelectCell(0, 0, false, IsShownOnScreen());
    } else if (difference < 0) {
        DeleteRows(-difference, 0);
    }
    Refresh();
    refreshOwner();
}

UString RecipientTable::getSenderName() const
{
    return m_owner != nullptr ? m_owner->senderName() : UString();
}

void RecipientTable::detachOwner()
{
    // Cleared before discovery stops, so that a hook called during the stop no longer reaches the
    // page.
    m_owner = nullptr;
    m_discovery.stopDiscovery();
}

void RecipientTable::refreshOwner()
{
    if (m_owner != nullptr)
        m_owner->refreshClipControls();
}

} // namespace pelrano
