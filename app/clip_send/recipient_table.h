#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/tables/c_table.h"
#include "framework/views/view_dump.h"
#include "server/client/recipient_discovery.h"

namespace pelrano {

class C3DButton;
class CDialogTextFix;
class ClipboardData;
class CTextPane;
class PelranoServer;
class TransferPage;

// The transfer page's table of clip receivers: one 50-pixel row per receiver that discovery
// lists, in the list's order (rows are not bound to receivers). It carries the send road: a
// chosen row, a dropped-on row or a typed address becomes a PelranoServer, and the clip goes to
// it in one "sendClip" request through a request queue, whose progress and end go to the page.
//
// The first receiver of a run is selected as soon as it is listed; a click on the table while
// it lists none sends command 5019 up the chain of command.
//
// The view dump shows the rows ("name | address", "; " between them) and the tables' marks.
//
// Lifetime: a pane of the page (its enclosure deletes it). Its destructor stops discovery and
// drops its share of the last send's server; a send still running ends normally and reports
// to the page only while the page lives. Main thread.
class RecipientTable : public CTable, public ViewDumpFacts {
public:
    static constexpr std::int32_t kRowHeight = 50;
    static constexpr std::int32_t kNoRecipientCommand = 5019;

    RecipientTable(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                   std::int32_t left, std::int32_t top, TransferPage& owner, EventLoop& loop,
                   RecipientDnssd* dnssd = nullptr);
    ~RecipientTable() override;

    void HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                     std::uint32_t time) override;
    void SelectCellRect(const Rect& cells, bool extend, bool redraw) override;
    void DeselectCellRect(const Rect& cells, bool redraw) override;
    void PaintCell(std::int32_t column, std::int32_t row, const Rect& rect) override;

    std::string DumpText() const override;
    std::int32_t DumpCommand() const override { return 0; }
    std::string DumpMarks() const override;

    // Discovery (RecipientDiscovery): a start first stops, and shows the sender name.
    bool startRecipientBrowse(bool showErrors);
    void stopDiscovery();
    const std::vector<std::unique_ptr<RecipientServer>>& recipients() const
    {
        return m_discovery.recipients();
    }
    RecipientDiscovery& discovery() { return m_discovery; }

    bool hasSelectedRow() const;
    // Command 5000: to the typed address while its field is on screen, else to the selected row.
    void sendToSelection();
    void sendToSelectedRow();
    // Nothing for a row outside the list or while a send runs; else a new server for the row's
    // receiver and the send.
    void sendToRow(std::int32_t row);
    // The typed address (parseManualAddress): an alert "INVALID_TANDRELWICK_IP_ADDRESS" when it
    // is refused; else, unless a send runs, the send to it.
    void connectToManualAddress();
    // Nothing while a send runs. Otherwise marks the send running, takes pendingClipData (or
    // has the page fill a new clip), sends it under the sender name and refreshes the page.
    void sendClipboardToServer(std::shared_ptr<PelranoServer> server);
    // Brings the rows in line with the list; selects row 0 when rows were added and one
    // receiver is listed.
    void syncRows();
    UString getSenderName() const;

    // Set by the page's builder; not owned.
    C3DButton* sendButton = nullptr;
    CDialogTextFix* manualAddressField = nullptr;
    CTextPane* manualAddressLabel = nullptr;
    CView* emptyListPane = nullptr;
    // A clip a drop prepared, which the next send that starts takes instead of building one.
    std::unique_ptr<ClipboardData> pendingClipData;

    // The server of the last send; null before the first.
    PelranoServer* currentServer() const { return m_currentServer.get(); }

    // The page goes before its panes: from then on the table tells it nothing, and discovery
    // stops.
    void detachOwner();

private:
    void refreshOwner();

    TransferPage* m_owner;
    RecipientDiscovery m_discovery;
    std::shared_ptr<PelranoServer> m_currentServer;
};

} // namespace pelrano
