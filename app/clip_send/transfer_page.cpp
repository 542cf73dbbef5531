/*
 * Builds the transfer page and runs its sends, from choosing what to send to reporting the end.
 * Button commands arrive in execute; the table picks the server and calls back into fillClip and
 * startSend, which hand a request to a queue. A self-deleting listener carries progress and the
 * end back to the page through a watched pointer. The flag sendingClip is shared by the page, the
 * table and the listener: it blocks a second send, and clearing it cancels the running one. State
 * changes lead to refreshClipControls, which decides what is shown, and build must have finished
 * before that can work.
 */
#include "app/clip_send/transfer_page.h"

#include <utility>

#include "app/clip_send/clip_paths.h"
#include "app/clip_send/clip_preview_pane.h"
#include "app/clip_send/recipient_table.h"
#include "app/document_commands.h"
#include "app/rounded_panel.h"
#include "app/server_wind_templ.h"
#include "app/window_settings.h"
#include "core/system/logger.h"
#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/drawing/drawing_state.h"
#include "framework/text/c_style_text.h"
#include "framework/text/rich_text_format.h"
#include "framework/views/c_pane_border.h"
#include "framework/views/c_progress_bar_pane.h"
#include "framework/views/c_title_pane.h"
#include "server/client/pelrano_server.h"
#include "server/client/ui_response_manager.h"
#include "server/clips/clip_clipboard.h"
#include "server/clips/clip_item.h"
#include "server/clips/clip_manager.h"
#include "server/clips/send_clip_request.h"

namespace pelrano {

namespace {

constexpr std::int16_t kTransferFont = 3;
constexpr ColourValue kCaptionGrey = makeRGB(110, 110, 110);
constexpr ColourValue kNoticeBlue = makeRGB(0, 0, 128);

constexpr std::uint16_t kAppIconPicture = 2042;

// A caption of the page: text, size, font (Arial unless told) and colour, in this order.
CTextPane* makeTransferText(TranslatedTexts& texts, CView* enclosure, CBureaucrat* next, std::int32_t left,
                            std::int32_t top, std::int32_t width, const char* key, std::int16_t size,
                            ColourValue colour, std::int16_t font = kTransferFont)
{
    auto* pane = new CTextPane(enclosure, next, width, 20, left, top, SizingMode::fixed, SizingMode::fixed);
    texts.text(*pane, key);
    pane->SetFontSize(size);
    pane->SetFont(font);
    pane->SetColorValue(colour);
    return pane;
}

// The frame (in the page) of the page's side button that sends `command`; an empty frame at the
// page's corner when it has none.
Rect sideButtonPlace(CPane& page, std::int32_t command)
{
    // Stops at the first button with this command. The dynamic_cast gives null for other kinds of
    // view, so they are passed over.
    auto* button = dynamic_cast<C3DButton*>(page.FindSubviewWith([command](CView& view) {
        auto* candidate = dynamic_cast<C3DButton*>(&view);
        return candidate != nullptr && candidate->GetCommand() == command;
    }));
    if (button == nullptr)
        return Rect{};
    // The button's own frame supplies just the size, and the place in the page comes from
    // GetFramePosition. A button at 500, 40 that is 120 by 28 gives 500, 40, 620, 68.
    Rect own;
    button->GetFrame(own);
    const Point at = button->GetFramePosition();
    return Rect{at.h, at.v, at.h + own.width(), at.v + own.height()};
}

C3DButton* makeTransferButton(TranslatedTexts& texts, CView* enclosure, CBureaucrat* next, std::int32_t left,
                              std::int32_t top, std::int32_t width, const char* key, std::int32_t command)
{
    auto* button = new C3DButton(enclosure, next, left, top, width, 28);
    texts.title(*button, key);
    button->SetCommand(command);
    return button;
}

// The listener of one send: reports to the page while it lives, and deletes itself with the
// queue's end report, which is the queue's last word to it.
class ClipSendListener : public ServerConnectionListener {
public:
    explicit ClipSendListener(WatchedPointer<TransferPage> page) : m_page(std::move(page)) {}

    void setProgress(float fraction) override
    {
        if (TransferPage* page = current())
            page->setSendProgress(fraction);
    }
    bool isCancelled() override
    {
        TransferPage* page = current();
        // True once the cancel command has cleared the flag, and also when the page is gone, so a
        // send does not go on without its page.
        return page == nullptr || !page->sendingClip;
    }
    bool allowsStatusDialog() override { return false; }
    void finished(bool succeeded, bool /*reachedServer*/) override
    {
        if (TransferPage* page = current())
            page->sendFinished(succeeded);
        // Must stay the last statement, as m_page goes with the object. The listener therefore has
        // to be made with new and must not be used after this call.
        delete this;
    }

private:
    TransferPage* current() const { return m_page.get(); }

    WatchedPointer<TransferPage> m_page;
};

} // namespace

TransferPage::TransferPage(Services services) : m_services(std::move(services))
{
}

TransferPage::~TransferPage()
{
    // The life ends first, so the listener of a send still running finds no page from here on. The
    // table outlives this object as a pane of the enclosing page, hence the detach.
    m_life.end();
    if (recipientTable != nullptr)
        recipientTable->detachOwner();
}

// Makes the page's views and is meant to run once, since a second call would add a second set. The
// side buttons must already be in the page because two positions are taken from them, and
// m_services.loop must be set, as it is dereferenced for the table. Some views share a place;
// refreshClipControls later picks which of them show.
void TransferPage::build(CPane& page, CBureaucrat* next, CBureaucrat* document)
{
    Rect frame;
    page.GetFrame(frame);
    const std::int32_t pageWidth = frame.width();
    const std::int32_t pageHeight = frame.height();
    const Rect settings = sideButtonPlace(page, ServerWindTempl::kTransferSettingsCommand);
    const Rect contact = sideButtonPlace(page, ServerWindTempl::kContactCommand);

    // Centres the 57-pixel icon under the contact button: a button at left 500 and 120 wide gives
    // 500 + 60 - 29 = 531, so the icon runs from 531 to 588 around the centre 560. Without the
    // button the frame is all zeros and the icon lands at -29, 15.
    auto* icon = new AppIcon(&page, next, 57, 57, contact.left + contact.width() / 2 - 29,
                             contact.bottom + 15, DocumentCommands::kProductPageCommand);
    icon->SetPictureResource(kAppIconPicture);
    auto iconBorder = std::make_unique<CPaneBorder>(0xF);
    iconBorder->SetColorRGB(160, 160, 160);
    iconBorder->SetMargin(Rect{-3, -3, 3, 3});
    iconBorder->SetRounding(7, 7);
    icon->SetBorder(std::move(iconBorder));
    icon->SetAcceptsClicks(true);

    // 200 wide and starting 203 left of the settings button, the right-aligned text ends 3 pixels
    // before it.
    receivingDisabledText = new CTextPane(&page, next, 200, 20, settings.left - 203, settings.top + 4,
                                          SizingMode::fixed, SizingMode::fixed);
    receivingDisabledText->SetAlignment(kAlignRight);
    m_texts.text(*receivingDisabledText, "RECEIVING_DISABLED");
    receivingDisabledText->SetFontSize(14);
    receivingDisabledText->SetStyle(1);
    receivingDisabledText->SetColorValue(makeRGB(128, 0, 0));

    makeTransferText(m_texts, &page, next, 10, 30, 220, "DRAG_IMAGE_TEXT_FILES", 13, kCaptionGrey);
    constexpr std::int32_t kTableLeft = 10;
    constexpr std::int32_t kTableTop = 55;
    constexpr std::int32_t kTableWidth = 220;
    constexpr std::int32_t kTableHeight = 180;
    recipientTable = new RecipientTable(&page, next, kTableWidth, kTableHeight, kTableLeft, kTableTop, *this,
                                        *m_services.loop, m_services.dnssd);
    auto border = std::make_unique<CPaneBorder>(0xF);
    border->SetColorRGB(160, 160, 160);
    recipientTable->SetBorder(std::move(border));
    // The buttons start at 55 + 180 + 10 = 245. Send runs from 40 to 200 across, the progress bar
    // from 10 to 100 and Cancel from 110 to 230, so Send overlaps the other two and must not be
    // shown together with them.
    const std::int32_t buttonTop = kTableTop + kTableHeight + 10;
    recipientTable->sendButton =
        makeTransferButton(m_texts, &page, document, kTableLeft + (kTableWidth - 160) / 2, buttonTop, 160,
                           "SEND_CLIPBOARD", kSendCommand);
    // Stays off until a refresh finds a selected row or an offered address.
    recipientTable->sendButton->SetAcceptsClicks(false);
    sendProgressBar = new CProgressBarPane(&page, next, kTableLeft, buttonTop + 7, kTableWidth - 130);
    cancelSendButton = makeTransferButton(m_texts, &page, document, kTableLeft + kTableWidth - 120, buttonTop,
                                          120, "CANCEL", kCancelSendCommand);
    const std::int32_t manualLeft = kTableLeft + (kTableWidth - 170) / 2;
    recipientTable->manualAddressLabel = makeTransferText(m_texts, &page, next, manualLeft, kTableTop, 170,
                                                          "MANUAL_ADDRESS", 13, kCaptionGrey);
    // The field lies at 35, 85, within the table's area, but is a child of the page and not of the
    // table, so it can be shown while the table is hidden.
    auto* field = new CDialogTextFix(&page, &page, 170, 18, manualLeft, kTableTop + 30, SizingMode::fixed,
                                     SizingMode::fixed, false, false, false);
    field->SetConstraints(false, 32766);
    if (CPaneBorder* fieldBorder = field->GetBorder())
        fieldBorder->SetColorRGB(160, 160, 160);
    recipientTable->manualAddressField = field;
    // As a child of the table it is placed in the table's coordinates, (180 - 60) / 2 - 40 = 20
    // below the top, and it disappears with the table when that is hidden.
    auto* empty =
        new NoAppsTitle(recipientTable, &page, kTableWidth - 20, 60, 10, (kTableHeight - 60) / 2 - 40,
                        SizingMode::stretch, SizingMode::stretch, -1, false, false, false);
    empty->SetAlignmentStyle(kAlignCentre);
    empty->SetFontStyle(0);
    // No clicks (they reach the table) and never the target, so the keyboard walk passes it.
    empty->SetTextModes(false, false, false);
    empty->SetSelection(0, 0, false);
    recipientTable->emptyListPane = empty;
    showEmptyListHint();

    makeTransferText(m_texts, &page, next, 10, pageHeight - 25, 90, "NETWORK_NAME", 13, kCaptionGrey);
    networkNameText = new CTextPane(&page, next, pageWidth - 105, 20, 105, pageHeight - 25, SizingMode::fixed,
                                    SizingMode::fixed);
    networkNameText->SetFontSize(13);
    networkNameText->SetStyle(1);

    // Without the discovery service the table's place is taken by two notices at 135 and 155 and
    // the install button at 175. The table is hidden, not left out, because other methods use it
    // and searchForRecipients makes it visible again.
    if (!m_services.dnssdAvailable) {
        const std::int32_t installTop = kTableTop + 120;
        makeTransferButton(m_texts, &page, next, kTableLeft + kTableWidth / 2 - 40, installTop, 80, "INSTALL",
                           DocumentCommands::kDnsSdInstallCommand);
        auto* bonjour = makeTransferText(m_texts, &page, next, kTableLeft - 12, installTop - 40,
                                         kTableWidth + 30, "NO_BONJOUR", 11, kNoticeBlue, 2);
        bonjour->SetAlignment(kAlignCentre);
        auto* search = makeTransferText(m_texts, &page, next, kTableLeft, installTop - 20, kTableWidth,
                                        "NO_NETWORK_SEARCH", 12, kNoticeBlue, 2);
        search->SetAlignment(kAlignCentre);
        recipientTable->Hide();
        recipientTable->sendButton->Hide();
    }

    // The preview starts at 10 + 220 + 10 = 240. Below it Folder runs from 240 to 360, Copy from
    // 440 to 560 and Cancel from 340 to 460, so Cancel overlaps both and takes turns with them.
    const std::int32_t previewLeft = kTableLeft + kTableWidth + 10;
    clipArchiveTitle =
        makeTransferText(m_texts, &page, next, previewLeft, 30, 320, "CLIPBOARD_FOLDER", 13, kCaptionGrey);
    clipPreview = new ClipPreviewPane(&page, document, 320, 180, previewLeft, kTableTop, *this);
    copyButton = makeTransferButton(m_texts, &page, document, previewLeft + 320 - 120, buttonTop, 120, "COPY",
                                    kCopyCommand);
    copyButton->SetAcceptsClicks(false);
    folderButton =
        makeTransferButton(m_texts, &page, document, previewLeft, buttonTop, 120, "FOLDER", kFolderCommand);
    cancelFilesButton = makeTransferButton(m_texts, &page, document, previewLeft + (320 - 120) / 2, buttonTop,
                                           120, "CANCEL", kCancelFilesCommand);
}

bool TransferPage::execute(std::int32_t command)
{
    // The result says whether the command is one of the page's, not whether anything happened:
    // Send returns true even while there is no table.
    switch (command) {
    case kSendCommand:
        if (recipientTable != nullptr)
            recipientTable->sendToSelection();
        return true;
    case kCopyCommand:
        copySelectedClips();
        return true;
    case kFolderCommand:
        openClipFolder();
        return true;
    case kCancelFilesCommand:
        clearSendToFiles();
        return true;
    case kCancelSendCommand:
        // Clearing the flag is the whole cancel. The listener's isCancelled answers true from then
        // on, and the Send button comes back with the next refresh, at the latest the one in
        // sendFinished.
        sendingClip = false;
        return true;
    case kSearchCommand:
        searchForRecipients();
        return true;
    default:
        return false;
    }
}

void TransferPage::refreshClipControls()
{
    // The table can report a change before build has stored its pointer. After that point the
    // archive title, Copy and Send are used without a null test, so a refresh must wait for the
    // end of build.
    if (recipientTable == nullptr)
        return;
    const bool selected = clipPreview != nullptr && clipPreview->hasSelection();
    // Given files need not be in the clip folder, and copySelectedClips looks names up among that
    // folder's files. Copy and Folder therefore give way to the button that drops the given files.
    if (!sendToFiles().empty()) {
        showViewIf(folderButton, false);
        showViewIf(copyButton, false);
        showViewIf(cancelFilesButton, true);
        clipArchiveTitle->SetText(AppLanguage::lookup("SEND_SELECTED_FILES"));
    } else {
        showViewIf(folderButton, true);
        showViewIf(copyButton, true);
        showViewIf(cancelFilesButton, false);
        copyButton->SetAcceptsClicks(selected);
        clipArchiveTitle->SetText(AppLanguage::lookup("CLIPBOARD_FOLDER"));
    }
    // The typed address lies over the hint's place.
    showViewIf(recipientTable->emptyListPane,
               recipientTable->recipients().empty() && !m_offeringManualAddress);
    C3DButton* send = recipientTable->sendButton;
    if (!sendingClip) {
        showViewIf(sendProgressBar, false);
        showViewIf(cancelSendButton, false);
        showViewIf(send, true);
        // The title follows the choice fillClip makes: selected thumbnails are sent as files,
        // otherwise the system clipboard is sent.
        send->SetTitle(AppLanguage::lookup(selected ? "SEND_SELECTED_FILES" : "PASTE"));
        // While the typed address is offered it is what Send sends to.
        send->SetAcceptsClicks(recipientTable->hasSelectedRow() || m_offeringManualAddress);
    } else {
        showViewIf(sendProgressBar, true);
        showViewIf(cancelSendButton, true);
        showViewIf(send, false);
    }
    showNetworkName();
}

void TransferPage::showEmptyListHint()
{
    auto* empty =
        recipientTable != nullptr ? dynamic_cast<CStyleText*>(recipientTable->emptyListPane) : nullptr;
    if (empty == nullptr)
        return;
    // The colour goes on the whole text once it is set: a text set later would not keep it.
    empty->SetTextString(AppLanguage::lookup("OPEN_SUPPORTED_APP"));
    TextStyleRecord colour;
    colour.colour = makeRGB(36, 148, 185);
    empty->ApplyStyle(kRichColour, colour, kStyleAllText, true, 0);
}

void TransferPage::retranslate()
{
    // The archive title and Send were made with fixed keys, but their wording depends on the
    // state. The refresh comes last so that the wording for the current state is what stays.
    m_texts.retranslate();
    showEmptyListHint();
    refreshClipControls();
}

void TransferPage::searchForRecipients()
{
    if (recipientTable == nullptr)
        return;
    // Stopped before the table is shown, which build may have hidden. The new browse is then
    // started without error messages, unlike the one in afterTransferShown.
    recipientTable->stopDiscovery();
    recipientTable->SetVisible(true);
    startBrowse(false);
    refreshClipControls();
}

void TransferPage::afterTransferShown()
{
    refreshClipControls();
    // Catches up with a receiver that was listed while the page was not visible, when
    // selectSingleRecipient declined to select it.
    selectSingleRecipient();
    if (recipientTable != nullptr)
        startBrowse(true);
}

void TransferPage::startBrowse(bool showErrors)
{
    // The table must exist here; both callers test for it. Whether discovery is browsing is asked
    // after the start, so the typed address is offered exactly when the browse is not running.
    recipientTable->startRecipientBrowse(showErrors);
    showManualAddress(!recipientTable->discovery().isBrowsing());
}

void TransferPage::showManualAddress(bool shown)
{
    CDialogTextFix* field = recipientTable->manualAddressField;
    if (field == nullptr)
        return;
    // The last address taken comes back each time the field is offered; while it stays, what the
    // user typed stays.
    if (shown && !m_offeringManualAddress && m_services.lastManualAddress != nullptr)
        field->SetTextUString(*m_services.lastManualAddress);
    // Set after the test above, which needs the old value to see that the field is newly offered,
    // and before the refresh, which reads the new value for the hint and for Send.
    m_offeringManualAddress = shown;
    showViewIf(recipientTable->manualAddressLabel, shown);
    showViewIf(field, shown);
    refreshClipControls();
}

void TransferPage::keepManualAddress(const UString& text)
{
    if (m_services.lastManualAddress != nullptr)
        *m_services.lastManualAddress = text;
}

void TransferPage::copySelectedClips()
{
    if (clipPreview == nullptr || m_services.clips == nullptr)
        return;
    std::vector<ClipFile> chosen;
    // The result keeps the display order of the selection. The first file with a matching name is
    // taken, and a name no longer in the clip manager's list is skipped, so the clipboard is left
    // untouched when none match.
    for (const UString& name : clipPreview->selectedNames()) {
        for (const ClipFile& file : m_services.clips->clipFiles()) {
            if (file.name == name) {
                chosen.push_back(file);
                break;
            }
        }
    }
    if (!chosen.empty())
        m_services.clips->putFilesOnClipboard(chosen);
}

void TransferPage::openClipFolder()
{
    if (m_services.clips != nullptr)
        m_services.clips->openClipFolder();
}

void TransferPage::clearSendToFiles()
{
    if (clipPreview != nullptr)
        clipPreview->sendToFiles.clear();
    refreshClipPreview();
}

void TransferPage::dropFilesOnRecipient(const std::vector<std::string>& paths, std::int32_t h, std::int32_t v)
{
    if (recipientTable == nullptr || !recipientTable->IsShownOnScreen())
        return;
    // The drop point comes in window coordinates, while FindCell needs the table's own.
    Point point{h, v};
    recipientTable->WindowToFramePoint(point);
    Point cell;
    if (!recipientTable->FindCell(point.h, point.v, cell))
        return;
    auto clip = std::make_unique<ClipboardData>();
    clipItemsFromPaths(paths, *clip, m_services.logger);
    const auto count = static_cast<std::int32_t>(recipientTable->recipients().size());
    // A cell below the last receiver counts as the last one: with 3 receivers, cell 7 becomes row
    // 2. With none, min gives -1 and max lifts it to 0, a row that sendToRow then refuses.
    const std::int32_t row = std::max(0, std::min(cell.v, count - 1));
    // Dropped before the test for an empty clip, so a drop without usable items cannot leave an
    // earlier drop's clip waiting for the next send.
    recipientTable->pendingClipData.reset();
    if (clip->items.count() == 0)
        return;
    // Has to be in place before sendToRow, which ends in sendClipboardToServer, where the pending
    // clip is taken in preference to a newly filled one.
    recipientTable->pendingClipData = std::move(clip);
    recipientTable->sendToRow(row);
}

void TransferPage::addSendToFile(const std::string& path)
{
    if (clipPreview != nullptr)
        clipPreview->sendToFiles.push_back(path);
    // A command that runs a nested event loop (an alert) may see the program quit and the page
    // go before it returns.
    const LifeWatch life = m_life.watch();
    if (m_services.showWindow)
        m_services.showWindow();
    if (m_services.executeCommand && life.alive())
        m_services.executeCommand(kShowTransferPage);
    // The watch is a local variable, so the question can be put after the page has gone; the calls
    // below use members and must stay behind it.
    if (life.ended())
        return;
    refreshClipPreview();
    selectSingleRecipient();
}

void TransferPage::selectSingleRecipient()
{
    if (recipientTable == nullptr || recipientTable->recipients().size() != 1)
        return;
    // An unset pageVisible counts as visible. While the page is hidden nothing is selected, and
    // afterTransferShown tries again.
    if (m_services.pageVisible && !m_services.pageVisible())
        return;
    recipientTable->SelectCell(0, 0, false, true);
}

void TransferPage::recipientAdded()
{
    const bool startup = m_services.startupShowing && m_services.startupShowing();
    // Brings the page up for the first receiver, once in the page's life. While the startup
    // display is showing, the flag stays false and startupProgressed does it later.
    if (recipientTable != nullptr && recipientTable->recipients().size() == 1 && !transferShownOnce &&
        !startup) {
        // Set before the command runs, so that a receiver reported during the command does not
        // bring the page up a second time.
        transferShownOnce = true;
        if (m_services.executeCommand)
            m_services.executeCommand(kShowTransferPage);
    }
    selectSingleRecipient();
}

void TransferPage::startupProgressed(double fraction)
{
    constexpr double kTransferShownAt = 0.3;
    // The limit itself does not count: 0.3 returns, 0.31 goes on. A list that is still empty
    // leaves the flag false, so a later progress call or recipientAdded can still show the page.
    if (transferShownOnce || fraction <= kTransferShownAt || recipientTable == nullptr ||
        recipientTable->recipients().empty())
        return;
    transferShownOnce = true;
    if (m_services.executeCommand)
        m_services.executeCommand(kShowTransferPage);
}

void TransferPage::refreshClipPreview()
{
    // The preview's own refresh ends by refreshing the page's controls, so they are refreshed
    // directly just when there is no preview.
    if (clipPreview != nullptr)
        clipPreview->refresh();
    else
        refreshClipControls();
}

const std::vector<std::string>& TransferPage::sendToFiles() const
{
    // Static because the method returns a reference, which has to stay valid after the call when
    // there is no preview.
    static const std::vector<std::string> kNone;
    return clipPreview != nullptr ? clipPreview->sendToFiles : kNone;
}

void TransferPage::showNetworkName()
{
    if (networkNameText != nullptr)
        networkNameText->SetText(senderName());
}

void TransferPage::showAlert(const UString& text)
{
    // The log is the substitute for a missing alert, not an addition to it; with neither set the
    // text is dropped.
    if (m_services.alert)
        m_services.alert(text);
    else if (m_services.logger != nullptr)
        m_services.logger->log(text);
}

UString TransferPage::senderName() const
{
    return m_services.senderName ? m_services.senderName() : UString();
}

void TransferPage::fillClip(ClipboardData& clip)
{
    std::vector<std::string> paths;
    // A selection in a preview that is not on screen is ignored, and the clipboard is sent
    // instead.
    if (clipPreview != nullptr && clipPreview->IsShownOnScreen())
        paths = clipPreview->selectedPaths();
    // Once paths are selected the clipboard is not consulted, even if those files yield no items.
    if (!paths.empty()) {
        clipItemsFromPaths(paths, clip, m_services.logger);
        return;
    }
    if (m_services.clipboard != nullptr)
        readSystemClipboard(clip, *m_services.clipboard);
}

void TransferPage::startSend(ClipboardData& clip, const UString& sender,
                             std::shared_ptr<PelranoServer> server)
{
    auto request = std::make_unique<SendClipboardRequest>();
    request->setClipboardData(clip);
    request->setName(sender);
    ClientExchangeServices exchange(*m_services.loop, m_services.openTempFile);
    exchange.logger = m_services.logger;
    exchange.alert = m_services.queuedAlert;
    // The watched pointer lets the send outlast the page: once m_life has ended it gives null, and
    // the listener skips its reports.
    auto* listener = new ClipSendListener(WatchedPointer<TransferPage>(this, m_life.watch()));
    auto* queue = new UIResponseManager(std::move(exchange), listener, true);
    // addRequest is handed a named pointer of the base type, so the request is moved into one
    // first. It must be queued before start.
    std::unique_ptr<RequestEnvelope> queued = std::move(request);
    queue->addRequest(queued);
    queue->start(std::move(server));
}

void TransferPage::setSendProgress(float fraction)
{
    if (sendProgressBar != nullptr)
        sendProgressBar->SetValue(fraction);
}

void TransferPage::sendFinished(bool succeeded)
{
    // Cleared first, because both branches lead to a refresh that chooses between Send and the
    // progress bar by this flag.
    sendingClip = false;
    // The given files are let go only after a success; after a failure or a cancel they stay
    // listed, so the send can be repeated.
    if (succeeded)
        clearSendToFiles();
    else
        refreshClipControls();
}

} // namespace pelrano
