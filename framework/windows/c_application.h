#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/loop/c_chore.h"
#include "framework/memory/c_ptr_array.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/c_director.h"

namespace pelrano {

class CClipboard;
class CDesktopLink;
class CView;
class CMenuLink;
class CSwitchboard;
class EventLoop;
class QtTranslations;
class QuitDeferral;
struct EventRecord;

// The one application object of the window class library: the last link of the chain of
// command (its next handler is null), the owner of the event loop, the event pump and the
// idle and urgent chore lists, the keeper of the last undoable task, and the runner of the run
// loop, which repeats one guarded event step until the application quits.
//
// The run loop: Run repeats RunGuarded while running; RunBody makes the helpers and calls
// BeginRun and FinishStartUp on the first pass, then repeats ProcessOneEvent. Each
// ProcessOneEvent is one step of the event pump (CSwitchboard::HandleNextEvent: events under
// the idle timer, or an idle pass running the idle chores when nothing came), then the urgent
// chores (those added during the step, and those handed over by other threads through
// urgent_chore_queue.h). A failure that reaches the loop (raised in a chore, or kept from
// inside a dispatched event and raised after it) is reported through ReportError, except the
// silent failure (code 1), and the loop goes on.
//
// Showing things: the alert of an error report goes to the application's alert hook (a
// function taking the text, which waits until the user dismissed it); the default hook writes
// the text as a log line (core/text/app_hooks.h). The dialog layer installs the real message box;
// tests install recorders. The beep of a report made in the background goes to the beep hook
// (default: Qt's beep).
//
// Not yet here, each reached through a link that the layer concerned will supply: the
// desktop, windows, views and directors (CDesktopLink, made by CreateDesktop; none until
// then). The menu bar (CMenuLink) is made by CreateMenuBarManager (c_bartender.h).
//
// Thread: made on the program's main thread after the Qt application (its event loop needs
// Qt's dispatcher); every operation runs on that thread, except RequestStop, instance and
// IsMainThread. Exactly one at a time; it becomes the current command target when made.
class CApplication : public CDirectorOwner {
public:
    using AlertHook = std::function<void(std::string_view text)>;
    using BeepHook = std::function<void()>;

    // Phases of the run loop.
    static constexpr std::int16_t kBeforeRun = 0;
    static constexpr std::int16_t kRunning = 1;
    static constexpr std::int16_t kAfterRun = 2;

    // The idle sleep when no command-target object or chore lowers it: 600 ticks (10 s).
    static constexpr std::int32_t kDefaultIdleSleep = 600;

    // Records the application and the main thread, becomes the command target, makes the
    // event loop and installs the thread-failure alert (a deferred alert). Raises CException
    // ENOSYS when the thread has no Qt dispatcher, EEXIST when another application object
    // exists.
    CApplication();
    // Deletes the chores it owns (urgent chores and deferred alerts never shown), the
    // helpers and the loop; the program then has no application.
    ~CApplication() override;

    CApplication* IsA(ClassId id) override;

    // The application, or null.
    static CApplication* instance();
    // Whether the caller runs on the application's main thread (false without one).
    static bool IsMainThread();

    // Initialisation after construction: the chore lists, the font table and the drawing
    // defaults, then MakeHelpers. Writes its progress as verbose log lines.
    void IApplication();

    // Runs the chores of `list` in order (a chore may remove itself or others meanwhile);
    // each gets its own sleep value starting at the largest 32-bit number, and *sleep becomes
    // the smallest of them. A failure ends the walk and passes on; the chores stay listed.
    virtual void RunChores(CPtrArray<CChore>& list, std::int32_t* sleep);
    // Asked by the print engine before it shows a print dialog; true here.
    virtual bool AllowsDialog(bool flag);
    // Called by a view that received a context click; empty here.
    virtual void HandleContextClick(const EventRecord& event, CView* view);

    // In this order: CreateSwitchboard, MakeEarlyHelpers, CreateDesktop, CreateClipboard, SetFileTypes,
    // MakeLateHelpers, MakeMenuBar.
    virtual void MakeHelpers();
    virtual void CreateSwitchboard();
    // Makes the desktop link; none here.
    virtual std::unique_ptr<CDesktopLink> CreateDesktop();
    // Makes the clipboard director (c_clipboard.h); none in service mode.
    virtual std::unique_ptr<CClipboard> CreateClipboard();
    // Makes the menu-bar manager: the bartender with menu bar 1 (never in service mode).
    virtual std::unique_ptr<CMenuLink> CreateMenuBarManager();
    virtual void MakeEarlyHelpers() {}
    virtual void SetFileTypes();
    virtual void MakeMenuBar();
    virtual void MakeLateHelpers() {}
    virtual void UpdateUndoMenuItem();
    CSwitchboard* GetSwitchboard() const { return m_switchboard.get(); }
    CDesktopLink* GetDesktop() const { return m_desktop.get(); }
    CMenuLink* GetMenuBar() const { return m_menuBar.get(); }
    CClipboard* GetClipboard() const { return m_clipboard.get(); }
    EventLoop& GetEventLoop() const { return *m_loop; }

    // The run loop (see the class comment).
    virtual void Run();
    virtual void RunGuarded();
    virtual void RunBody();
    // One event step, then the urgent chores. Also called by every modal loop, so the
    // application keeps serving events and chores while a dialog waits.
    virtual void ProcessOneEvent();
    // Hooks called once, in this order, on the loop's first pass; empty here.
    virtual void BeginRun() {}
    virtual void FinishStartUp() {}
    // One idle pass (called by the event pump when nothing came): the idle sleep is the
    // smallest of 600 ticks, the IdleSleep answers of the command target and its chain, and
    // the idle chores' answers; it becomes the program-wide idle sleep.
    virtual void Idle(EventRecord& event);
    // Reports a failure that reached the loop: while in the background a beep, otherwise the
    // error alert (error_alert.h).
    virtual void ReportError(std::int32_t code, std::int32_t messageNumber);
    // Called once by the program's clean-up after the loop ended: frees the drawing
    // resources made by IApplication.
    virtual void DisposeResources();
    // Raises the silent failure (code 1, message number 0): the loop drops it unreported.
    [[noreturn]] virtual void SilentFailure();
    std::int16_t GetPhase() const { return m_phase; }
    bool IsRunning() const { return m_running.load(); }
    // Any thread (the service's stop request): clears the running flag and wakes the loop,
    // which ends after its current step without asking the directors.
    void RequestStop();
    // CDirectorOwner's, then the director is the last one added.
    void AddDirector(CDirector* director) override;
    void RemoveDirector(CDirector* director) override;
    CDirector* LastDirector() const { return m_lastDirector; }
    // The open command's file choice: false (nothing chosen) here; a subclass with an open
    // dialog fills the name and type.
    virtual bool ChooseFile(std::string& fileName, std::uint32_t& fileType);
    // Hooks of the new and open commands; empty here.
    virtual void CreateDocument() {}
    virtual void OpenDocument(std::string_view fileName, std::uint32_t fileType);

    // Idle chores run at every idle pass in the order added, until removed. Adding one sets the
    // idle sleep to 0 (the next wait does not block). A chore added here stays its caller's,
    // who removes it before deleting it.
    virtual void AddIdleChore(CChore* chore);
    // The same for a chore the application owns from now on (a one-shot chore: a deferred alert,
    // a dialog of the first idle pass): it is deleted with the application unless TakeIdleChore
    // hands it back first.
    void AddOwnedIdleChore(std::unique_ptr<CChore> chore);
    // Removes the first occurrence; nothing when absent. An owned chore stays owned (not run).
    virtual void RemoveIdleChore(CChore* chore);
    // Removes the chore and hands it back to the caller when the application owns it (null
    // otherwise): a one-shot chore takes itself at its run and goes at the run's end.
    std::unique_ptr<CChore> TakeIdleChore(CChore* chore);
    // Runs once after the current event step, then is deleted: the application owns it.
    virtual void AddUrgentChore(std::unique_ptr<CChore> chore);
    std::int32_t IdleChoreCount() const;
    std::int32_t UrgentChoreCount() const;

    // The application going to the background and back.
    void Suspend() override;
    void Resume() override;
    bool IsSuspended() const { return m_suspended; }
    // Stops the loop after the current step when every window's director agrees to close:
    // answers true then; false (and the loop goes on) when one refused. While a QuitDeferral is
    // held (by work that runs nested event loops: the framework's modal dialogs, the modal
    // widgets' loop, a popup menu's, a print's waits) the directors are not asked yet: the
    // deferrals that carry a consent (a modal dialog, whose fields must be valid) are asked
    // first, the innermost first, while the program still runs (a refusal's message can show);
    // when one refuses, nothing else happens and Quit answers false. Otherwise the running flag
    // drops at once (the modal loops end, their dialogs with the quit command 4, and the
    // deferring work sees IsRunning false and stops), Quit answers true, and the run loop asks
    // the directors once it is back at its own step; a refusal there keeps it running.
    bool Quit() override;
    // The session ends (a log-out's SIGTERM): the running flag drops at once, so that every
    // nested loop (modal widgets, dialogs, menus, waits of work in progress) ends and its handler
    // unwinds; back at its own step the run loop then quits (Quit, which asks the directors), and
    // when a window refuses to close (a field it cannot accept) or the quit raises, the loop stops
    // all the same, the windows left as they are. A failure the quit raised is reported there.
    void EndSession();
    // Whether a quit waits for the deferring work to end.
    bool QuitPending() const { return m_quitPending; }
    // See QuitDeferral, which calls them.
    void BeginQuitDeferral(const QuitDeferral& deferral);
    void EndQuitDeferral(const QuitDeferral& deferral);

    // End of the chain of command: 1 quit, 2 new, 3 open (ChooseFile, then OpenDocument),
    // 16 undo/redo; others are ignored.
    void ExecuteCommand(std::int32_t command) override;
    void RefreshMenus() override;
    void RememberLastTask(std::unique_ptr<CTask> task) override;
    // Keys nobody below handled are dropped here.
    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    void HandleKeyRepeat(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    void HandleKeyUp(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    CTask* LastTask() const { return m_lastTask.get(); }
    bool LastTaskUndone() const { return m_lastTaskUndone; }

    // Shows an alert text through the alert hook and returns when it was dismissed.
    void ShowAlertText(std::string_view text);
    // An empty function restores the default.
    void SetAlertHook(AlertHook hook);
    void SetBeepHook(BeepHook hook);
    // The framework beep through the beep hook (Qt's beep without one).
    void Beep();
    // The default alert: the text as a log line.
    static void DefaultAlert(std::string_view text);

    // The file types offered by the open dialog: -1 means all files.
    std::int16_t FileTypeCount() const { return m_fileTypeCount; }
    const std::vector<std::uint32_t>& FileTypes() const { return m_fileTypes; }

    static ClassId classId();

protected:
    // For a subclass's CreateDesktop / CreateMenuBarManager made outside MakeHelpers.
    void SetDesktop(std::unique_ptr<CDesktopLink> desktop);
    void SetMenuBar(std::unique_ptr<CMenuLink> menuBar);

private:
    void reportCaught(bool silentAllowed);
    // Asks the consent of every deferral held, the innermost first; false at the first refusal.
    bool allDeferralsAgree();

    std::unique_ptr<EventLoop> m_loop;
    // Qt's own dialogs speak the program's language while the application lives.
    std::unique_ptr<QtTranslations> m_qtTranslations;
    std::unique_ptr<CSwitchboard> m_switchboard;
    std::unique_ptr<CDesktopLink> m_desktop;
    std::unique_ptr<CMenuLink> m_menuBar;
    std::unique_ptr<CClipboard> m_clipboard;
    std::unique_ptr<CPtrArray<CChore>> m_idleChores;
    // The idle chores the application owns (AddOwnedIdleChore); each is also on m_idleChores
    // until removed.
    std::vector<std::unique_ptr<CChore>> m_ownedIdleChores;
    std::unique_ptr<CPtrArray<CChore>> m_urgentChores;
    bool m_urgentPending = false;
    std::atomic<bool> m_running{true};
    // The deferrals held now, the innermost last.
    std::vector<const QuitDeferral*> m_quitDeferrals;
    bool m_quitPending = false;
    bool m_endingSession = false;
    bool m_suspended = false;
    std::int16_t m_phase = kBeforeRun;
    std::int16_t m_fileTypeCount = 0;
    std::vector<std::uint32_t> m_fileTypes;
    std::unique_ptr<CTask> m_lastTask;
    CDirector* m_lastDirector = nullptr;
    bool m_lastTaskUndone = false;
    std::unique_ptr<class FontTable> m_fonts;
    AlertHook m_alertHook;
    BeepHook m_beepHook;
    std::thread::id m_mainThread;
};

// True when an application exists and has stopped running (a quit or a stop request): work
// that outlasts the loop's step (a print job) stops there instead of going on.
bool applicationStopped();

// Held (main thread) by work that runs nested event loops on behalf of objects a quit would
// delete, such as a print job whose document, printer and queue belong to the main document: a
// quit asked meanwhile ends those loops at once and closes the windows only after the work
// has unwound (CApplication::Quit). Nothing without an application.
//
// A deferral with a consent is asked by the quit before anything ends: `agrees` answers whether the
// quit may end the work (a dialog whose fields are valid), showing why not when it refuses. It runs
// on the main thread inside the quit, the program still running.
class QuitDeferral {
public:
    QuitDeferral();
    explicit QuitDeferral(std::function<bool()> agrees);
    ~QuitDeferral();
    QuitDeferral(const QuitDeferral&) = delete;
    QuitDeferral& operator=(const QuitDeferral&) = delete;

    // True without a consent.
    bool agrees() const { return !m_agrees || m_agrees(); }

private:
    CApplication* m_application;
    std::function<bool()> m_agrees;
};

} // namespace pelrano
