#pragma once

#include <cstdint>
#include <memory>

#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/window_template.h"
#include "framework/loop/c_chore.h"
#include "net/accounts/network_server_status_ui.h"

namespace pelrano {

class C3DButton;
class CProgressBarPane;
class CTextPane;
class ProgressAlertChore;
class UIResponseManager;

// The progress dialog of a request queue: a text line with the phase, a progress bar and a
// Cancel button (command 101), which closes the queue's connection. It starts with the text of
// "CONNECTING_TO_PELRANO_SERVER"; each switch between sending and receiving empties the line
// for the phase's text. Run modally by its ProgressAlertChore, which owns it. Main thread.
class ServerProgressAlert : public CDLOGExtraDir {
public:
    explicit ServerProgressAlert(UIResponseManager& manager);
    ~ServerProgressAlert() override;

    // 101 closes the manager's connection (the manager then ends and hides its display, which
    // ends the modal run); other commands go to the base.
    void ExecuteCommand(std::int32_t command) override;

    void setText(const UString& text);
    void setSendProgress(float fraction);
    void setReceiveProgress(float fraction);
    // Ends the modal run with 100 and forgets the manager.
    void close();

    CTextPane* textPane = nullptr;
    CProgressBarPane* progressBar = nullptr;
    C3DButton* cancelButton = nullptr;

private:
    void setProgress(std::uint8_t mode, float fraction);

    std::uint8_t m_mode = NetworkServerStatusUI::kModeNone;
    UIResponseManager* m_manager;
};

// The window of the progress dialog: 300 x 100, font 3 at 16, no title; the text line at
// (10, 3), the bar at (5, 30), Cancel centred at 50.
class ServerProgressAlertTempl : public WindowTemplateInterface {
public:
    explicit ServerProgressAlertTempl(ServerProgressAlert& dialog) : m_dialog(dialog) {}
    void CreateContents(CPanorama& contentPane, CDirector& director) override;
    CWindow* CreateDocumentWindow(CDLOGExtraDir& director) override;

private:
    ServerProgressAlert& m_dialog;
};

class UIResponseStatusUI;

// Runs the progress dialog modally at the next idle pass, then disposes of it and of itself.
// Until it runs, its status display owns it (and deletes it when hidden, so it never runs);
// from then on it owns itself, and the display only lets go of it.
class ProgressAlertChore : public CChore {
public:
    ProgressAlertChore(UIResponseManager& manager, UIResponseStatusUI& display);
    ~ProgressAlertChore() override;

    void RunChore(std::int32_t* sleep) override;

    ServerProgressAlert& dialog() { return *m_dialog; }
    bool isRunning() const { return m_running; }
    // The display goes: the chore no longer reports to it.
    void detach() { m_display = nullptr; }

private:
    std::unique_ptr<ServerProgressAlert> m_dialog;
    UIResponseStatusUI* m_display;
    bool m_running = false;
};

// The status display a request queue makes for itself: phase texts and progress go to its
// progress dialog while it is active; errors become idle alerts (the dialog shows nothing of
// them). Without an application there is no dialog. Main thread; owned by its manager.
class UIResponseStatusUI : public NetworkServerStatusUI {
public:
    explicit UIResponseStatusUI(UIResponseManager& manager) : m_manager(manager) {}
    // Hides first.
    ~UIResponseStatusUI() override;

    void showSending(float fraction) override;
    void showReceiving(float fraction) override;
    // true: makes the dialog, shown at the next idle pass; false: ends its run, or keeps it
    // from running, and lets go of it.
    void setBusy(bool active) override;
    void showStatus(const UString& text) override;
    // An idle alert with the text; detail and data are not used.
    void showError(const UString& text, const UString& detail, DataBuffer& data) override;

    // The dialog while the display is active; null otherwise.
    ServerProgressAlert* dialog() const;

private:
    friend class ProgressAlertChore;
    // The chore's modal run ended on its own (the application stopped, a quit).
    void dialogEnded() { m_chore = nullptr; }

    UIResponseManager& m_manager;
    ProgressAlertChore* m_chore = nullptr;
};

} // namespace pelrano
