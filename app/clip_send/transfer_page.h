#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/translated_texts.h"
#include "core/text/ustring.h"
#include "core/threads/life_token.h"
#include "server/wire/frame_format.h"

namespace pelrano {

class C3DButton;
class CBureaucrat;
class ClipboardData;
class ClipboardDirector;
class ClipManager;
class ClipPreviewPane;
class CPane;
class CProgressBarPane;
class CTextPane;
class EventLoop;
class Logger;
class PelranoServer;
class RecipientDnssd;
class RecipientTable;

// The main document's side of the transfer page: the page's panes (built into the window's
// transfer page), the state of clip sending (whether a send runs, the files given through
// SendTo) and the operations that keep the panes in line with it and carry out the page's
// commands:
//
//   5000 send (RecipientTable::sendToSelection)   5001 copy the selected clips to the clipboard
//   5002 open the clip folder                     5003 forget the given files
//   5004 stop the running send                    5021 search for receivers anew
//
// In service mode the document builds no page and sends it no command.
//
// Lifetime: made by the document once the window and the clip manager exist; it goes before
// the window, whose panes it points to (its destructor detaches the table). Main thread.
class TransferPage {
public:
    static constexpr std::int32_t kSendCommand = 5000;
    static constexpr std::int32_t kCopyCommand = 5001;
    static constexpr std::int32_t kFolderCommand = 5002;
    static constexpr std::int32_t kCancelFilesCommand = 5003;
    static constexpr std::int32_t kCancelSendCommand = 5004;
    static constexpr std::int32_t kSearchCommand = 5021;

    struct Services {
        EventLoop* loop = nullptr;
        // The clip manager (clip folder, its files, the clipboard copy); may be null.
        ClipManager* clips = nullptr;
        // The clipboard a send reads when no file is chosen; null: an empty clip.
        ClipboardDirector* clipboard = nullptr;
        Logger* logger = nullptr;
        // The request queue's temporary files.
        TempFileOpener openTempFile;
        // The name under which this computer sends (clipSenderName).
        std::function<UString()> senderName;
        // A modal alert; empty: a log line.
        std::function<void(const UString&)> alert;
        // The request queue's alerts, shown later; empty: the idle alert.
        std::function<void(const UString&)> queuedAlert;
        // Opens a file with the desktop (a preview's double click).
        std::function<bool(const std::string&)> openFile;
        // The document window to the front (addSendToFile).
        std::function<void()> showWindow;
        // The document's own command handler (5018 for a given file).
        std::function<void(std::int32_t)> executeCommand;
        // Whether the transfer page shows (selectSingleRecipient).
        std::function<bool()> pageVisible;
        // Whether the start-up strip still shows; empty: never.
        std::function<bool()> startupShowing;
        // DNS-SD calls; null: the program's binding.
        RecipientDnssd* dnssd = nullptr;
        // Whether the DNS-SD library is there (the notices and the Install button when not).
        bool dnssdAvailable = true;
        // The settings' last typed receiver address that was taken (shown when the typed address
        // shows, replaced by each one taken); null: none kept.
        UString* lastManualAddress = nullptr;
    };

    explicit TransferPage(Services services);
    ~TransferPage();
    TransferPage(const TransferPage&) = delete;
    TransferPage& operator=(const TransferPage&) = delete;

    // Makes the page's panes in `page` (its own coordinates), in this order: the app icon under
    // the page's Contact button (command 5019), "Receiving disabled" left of its Settings button,
    // the receiver table with its send button, progress bar and cancel button, the typed address,
    // the hint of the empty table, the network name, without DNS-SD its notices and Install
    // button (the table and the send button then hidden), and the clip preview with Copy, Folder
    // and Cancel. `next` is the window (the chain of command of the captions and the table),
    // `document` the next handler of the buttons and the preview.
    void build(CPane& page, CBureaucrat* next, CBureaucrat* document);

    // The page's commands of the table above: true when it was one of them.
    bool execute(std::int32_t command);

    // Brings buttons, captions and texts in line with the state: the mode of the preview (given
    // files or clip folder), the hint of the empty table, the send controls (busy or not; Send
    // takes clicks while a receiver row is selected or the typed address is offered) and the
    // network name.
    void refreshClipControls();
    // Every text of the page anew in the current language (its fixed texts, then the state's).
    void retranslate();
    // Empties the table, shows it, starts the browse without alert; the typed address shows
    // exactly while no browse runs (no DNS-SD library, or a browse that could not start).
    void searchForRecipients();
    // What showing the page (5018) does after: refresh, select a sole receiver, restart the
    // browse with an alert on failure.
    void afterTransferShown();
    void copySelectedClips();
    void openClipFolder();
    void clearSendToFiles();
    // Files dropped at (h, v) of the window: a clip of the readable ones goes to the receiver
    // of the row there (clamped to the list); nothing outside the rows or without items.
    void dropFilesOnRecipient(const std::vector<std::string>& paths, std::int32_t h, std::int32_t v);
    // A path given through SendTo (duplicates kept): the window to the front, the page shown,
    // the preview showing the given files, selected.
    void addSendToFile(const std::string& path);
    void selectSingleRecipient();
    // The table listed a new receiver. The first one of a run listed while the start-up strip
    // is gone brings the page forward (5018, which restarts the search), once per run
    // (transferShownOnce); then a sole receiver is selected when the page shows.
    void recipientAdded();
    // The start-up strip moved on to `fraction` of its way: the first time it passes 0.3 while
    // the table lists a receiver, the page comes forward (5018), unless it already came by
    // itself in this run.
    void startupProgressed(double fraction);
    void refreshClipPreview();

    const std::vector<std::string>& sendToFiles() const;
    // Called by the table.
    void showNetworkName();
    void showAlert(const UString& text);
    // A typed address that was taken: kept in the settings as the last one.
    void keepManualAddress(const UString& text);
    Logger* logger() const { return m_services.logger; }
    ClipManager* clips() const { return m_services.clips; }
    // The desktop's opener; false when it did not start or there is none.
    [[nodiscard]] bool openFile(const std::string& path) const
    {
        return m_services.openFile && m_services.openFile(path);
    }
    UString senderName() const;
    // The clip of a send without a prepared one: the selected given files (SendTo mode) or the
    // selected clip-folder files, else the clipboard.
    void fillClip(ClipboardData& clip);
    // Hands the clip in one request to a new request queue for `server`.
    void startSend(ClipboardData& clip, const UString& sender, std::shared_ptr<PelranoServer> server);
    // The queue's reports.
    void setSendProgress(float fraction);
    void sendFinished(bool succeeded);

    // Set while a send runs; clearing it (5004) stops the send at its next progress report.
    bool sendingClip = false;
    // Set once the page came forward by itself in this run (a first receiver, or the start-up
    // strip's progress with receivers listed): it does so at most once.
    bool transferShownOnce = false;

    // The page's panes; null before build. They belong to the window.
    RecipientTable* recipientTable = nullptr;
    ClipPreviewPane* clipPreview = nullptr;
    CTextPane* networkNameText = nullptr;
    C3DButton* copyButton = nullptr;
    C3DButton* folderButton = nullptr;
    C3DButton* cancelFilesButton = nullptr;
    C3DButton* cancelSendButton = nullptr;
    CProgressBarPane* sendProgressBar = nullptr;
    CTextPane* clipArchiveTitle = nullptr;
    CTextPane* receivingDisabledText = nullptr;

private:
    // The fixed texts of the page, set again by retranslate.
    TranslatedTexts m_texts;
    // Starts the browse; the typed address shows while none runs.
    void startBrowse(bool showErrors);
    // The empty table's hint in the current language, in its colour.
    void showEmptyListHint();
    void showManualAddress(bool shown);

    Services m_services;
    // Whether the typed address is offered (shown by a search that found no browse).
    bool m_offeringManualAddress = false;

    // Lets a send's listener outlive the page: it reports only while this lives.
    LifeToken m_life;
};

} // namespace pelrano
