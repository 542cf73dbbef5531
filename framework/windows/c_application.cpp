#include "framework/windows/c_application.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <limits>
#include <new>
#include <string>

#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/threads/mev_callback.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/font_table.h"
#include "framework/loop/c_thread.h"
#include "framework/loop/event_record.h"
#include "framework/loop/framework_hooks.h"
#include "framework/loop/idle_sleep.h"
#include "framework/loop/kept_failure.h"
#include "framework/loop/qt_translations.h"
#include "framework/loop/urgent_chore_queue.h"
#include "framework/memory/c_array.h"
#include "framework/text/core_message_table.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/c_clipboard.h"
#include "framework/windows/c_idle_alert.h"
#include "framework/windows/c_switchboard.h"
#include "framework/windows/desktop_link.h"
#include "framework/windows/error_alert.h"
#include "framework/windows/menu_link.h"
#include "platform/event_loop.h"

namespace pelrano {

namespace {

std::atomic<CApplication*> g_application{nullptr};

constexpr std::int16_t kChoreBlockSize = 3;
constexpr std::int32_t kLargestSleep = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kAnyFileType = 0x3F3F3F3F; // '????'
constexpr std::int32_t kLargestSystemFontHeight = 16;

// A worker thread's failure becomes a deferred alert with the text of its message number.
void alertThreadFailure(std::int32_t messageNumber)
{
    const bool known = messageNumber >= 1 && messageNumber <= kCoreMessageCount;
    queueIdleAlert(known ? coreMessageText(messageNumber) : "");
}

FontRecord systemFontRecord()
{
    const QFont font = QApplication::font();
    const QFontInfo info(font);
    FontRecord record;
    record.height = -info.pixelSize();
    record.weight = info.weight();
    record.italic = info.italic();
    record.faceName = info.family().toStdString();
    return record;
}

} // namespace

CApplication::CApplication()
    : CDirectorOwner(nullptr), m_idleChores(std::make_unique<CPtrArray<CChore>>(kChoreBlockSize)),
      m_urgentChores(std::make_unique<CPtrArray<CChore>>(kChoreBlockSize)),
      m_mainThread(std::this_thread::get_id())
{
    if (g_application != nullptr)
        throwFailure(EEXIST, -1);
    m_loop = std::make_unique<EventLoop>();
    m_qtTranslations = std::make_unique<QtTranslations>();
    g_application = this;
    setCurrentCommandTarget(this);
    setIdleSleep(0);
    setThreadFailureAlert(&alertThreadFailure);
    // A worker thread's hand-over (an urgent chore, a posted callback) wakes the loop and asks
    // for an idle pass at once, instead of waiting out the idle sleep. The poster outlives the
    // loop, so a worker that took the wake just before the application went stays harmless.
    EventLoop::Poster post = m_loop->poster();
    std::function<void()> wake = [post] { post([] { setIdleSleep(0); }); };
    setUrgentChoreWake(wake);
    setCallbackWakeHook(wake);
}

CApplication::~CApplication()
{
    setFontLoader(nullptr);
    setCallbackWakeHook(nullptr);
    setUrgentChoreWake({});
    setThreadFailureAlert(nullptr);
    m_urgentChores->DisposeAll();
    // The owned chores never run (deferred alerts, dialogs of a first idle pass) go with the
    // application.
    for (const std::unique_ptr<CChore>& chore : m_ownedIdleChores)
        m_idleChores->Remove(chore.get());
    m_ownedIdleChores.clear();
    if (currentCommandTarget() == this)
        setCurrentCommandTarget(nullptr);
    m_clipboard.reset();
    m_switchboard.reset();
    m_menuBar.reset();
    m_desktop.reset();
    m_loop.reset();
    m_qtTranslations.reset();
    g_application = nullptr;
}

CApplication* CApplication::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CApplication*>(CDirectorOwner::IsA(id));
}

ClassId CApplication::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CApplication* CApplication::instance()
{
    return g_application;
}

bool CApplication::IsMainThread()
{
    const CApplication* app = g_application.load();
    return app != nullptr && std::this_thread::get_id() == app->m_mainThread;
}

// ---- Initialisation and helpers

void CApplication::IApplication()
{
    logCoreVerbose("IApplicationX 1");
    // The installed families after the built-in fonts, and the system's default font.
    const auto inspectFonts = [this] {
        auto fonts = std::make_unique<FontTable>();
        logCoreVerbose("InspectSystem 1");
        for (const QString& family : QFontDatabase::families()) {
            FontRecord font;
            font.faceName = family.toStdString();
            fonts->append(font);
            if (family == QStringLiteral("Small Fonts"))
                drawingState().smallFontsInstalled = true;
        }
        logCoreVerbose("InspectSystem 2");
        logCoreVerbose("IApplicationX 2");
        FontRecord defaultFont = systemFontRecord();
        if (defaultFont.height > kLargestSystemFontHeight || defaultFont.height < -kLargestSystemFontHeight) {
            defaultFont.height = -14;
            defaultFont.weight = 500;
            defaultFont.faceName = "Arial";
        }
        fonts->setDefaultFont(defaultFont);
        m_fonts = std::move(fonts);
        drawingState().fonts = m_fonts.get();
    };
    // A service shows no window and may never draw: it asks the font system only when something
    // first draws or names a font, on whichever thread that is (the loader's lock makes any other
    // wait for the whole list).
    if (isServiceMode())
        setFontLoader(inspectFonts);
    else
        inspectFonts();
    logCoreVerbose("IApplicationX 3");
    setForeColor(makeRGB(0, 0, 0));
    setBackColor(makeRGB(255, 255, 255));
    logCoreVerbose("IApplicationX End");
    MakeHelpers();
}

void CApplication::MakeHelpers()
{
    CreateSwitchboard();
    MakeEarlyHelpers();
    m_desktop = CreateDesktop();
    if (!isServiceMode())
        m_clipboard = CreateClipboard();
    SetFileTypes();
    MakeLateHelpers();
    MakeMenuBar();
}

void CApplication::CreateSwitchboard()
{
    m_switchboard = std::make_unique<CSwitchboard>(*m_loop);
}

std::unique_ptr<CDesktopLink> CApplication::CreateDesktop()
{
    return nullptr;
}

std::unique_ptr<CClipboard> CApplication::CreateClipboard()
{
    return std::make_unique<CClipboard>();
}

std::unique_ptr<CMenuLink> CApplication::CreateMenuBarManager()
{
    return std::make_unique<CBartender>(1);
}

void CApplication::SetFileTypes()
{
    m_fileTypeCount = -1;
    m_fileTypes.assign(1, kAnyFileType);
}

void CApplication::MakeMenuBar()
{
    if (!isServiceMode())
        m_menuBar = CreateMenuBarManager();
}

void CApplication::SetDesktop(std::unique_ptr<CDesktopLink> desktop)
{
    m_desktop = std::move(desktop);
}

void CApplication::SetMenuBar(std::unique_ptr<CMenuLink> menuBar)
{
    m_menuBar = std::move(menuBar);
}

void CApplication::DisposeResources()
{
    setFontLoader(nullptr);
    if (drawingState().fonts == m_fonts.get())
        drawingState().fonts = nullptr;
    m_fonts.reset();
}

// ---- The run loop

void CApplication::Run()
{
    // A quit asked before the loop (inside a dialog of the start-up) is done by its first pass.
    while (m_running || m_quitPending)
        RunGuarded();
}

void CApplication::RunGuarded()
{
    try {
        RunBody();
    } catch (...) {
        const FailureValues failure = caughtFailureValues();
        ReportError(failure.code, failure.messageNumber);
    }
}

void CApplication::reportCaught(bool silentAllowed)
{
    const FailureValues failure = caughtFailureValues();
    if (silentAllowed && failure.silent)
        return;
    ReportError(failure.code, failure.messageNumber);
}

void CApplication::RunBody()
{
    Resume();
    if (m_phase == kBeforeRun) {
        try {
            if (!m_switchboard)
                MakeHelpers();
            BeginRun();
            // A quit asked during the start-up's own waits (a dialog of FinishStartUp) stands: the
            // running flag stays as the quit left it, pending or done.
            FinishStartUp();
        } catch (...) {
            reportCaught(true);
        }
    }
    m_phase = kRunning;
    while (m_running || m_quitPending) {
        try {
            while (m_running)
                ProcessOneEvent();
            if (m_quitPending) {
                // The work that held the quit back has unwound: the directors are asked now.
                m_quitPending = false;
                m_running = true;
                const bool ending = m_endingSession;
                try {
                    if (!Quit() && !ending)
                        continue;
                } catch (...) {
                    m_running = !ending;
                    throw;
                }
                m_running = false;
            }
        } catch (...) {
            reportCaught(true);
        }
    }
    // Also when a quit during the first pass's start-up left nothing to run.
    m_phase = kAfterRun;
}

void CApplication::ProcessOneEvent()
{
    m_switchboard->HandleNextEvent();
    clearLastFailure();
    if (m_urgentPending) {
        std::int32_t sleep = 0;
        RunChores(*m_urgentChores, &sleep);
        m_urgentChores->DisposeAll();
        m_urgentPending = false;
    }
    runQueuedUrgentChores();
    if (m_desktop)
        m_desktop->ResetPreparedView();
}

void CApplication::Idle(EventRecord& /*event*/)
{
    std::int32_t sleep = kDefaultIdleSleep;
    for (CBureaucrat* handler = currentCommandTarget(); handler != nullptr;
         handler = handler->GetNextHandler()) {
        std::int32_t asked = kLargestSleep;
        handler->IdleSleep(&asked);
        sleep = std::min(sleep, asked);
    }
    if (m_idleChores->GetNumItems() > 0)
        RunChores(*m_idleChores, &sleep);
    setIdleSleep(sleep);
}

void CApplication::RunChores(CPtrArray<CChore>& list, std::int32_t* sleep)
{
    CArrayIterator walk(&list);
    CChore* chore = nullptr;
    while (walk.Next(&chore)) {
        std::int32_t asked = kLargestSleep;
        chore->RunChore(&asked);
        *sleep = std::min(*sleep, asked);
    }
}

void CApplication::ReportError(std::int32_t code, std::int32_t messageNumber)
{
    if (m_suspended) {
        Beep();
        return;
    }
    errorAlert(code, messageNumber);
}

void CApplication::SilentFailure()
{
    throwFailure(kSilentFailure, 0);
}

bool CApplication::AllowsDialog(bool /*flag*/)
{
    return true;
}

void CApplication::HandleContextClick(const EventRecord& /*event*/, CView* /*view*/)
{
}

void CApplication::OpenDocument(std::string_view /*fileName*/, std::uint32_t /*fileType*/)
{
}

// ---- Chores

void CApplication::AddIdleChore(CChore* chore)
{
    m_idleChores->Add(chore);
    setIdleSleep(0);
}

void CApplication::AddOwnedIdleChore(std::unique_ptr<CChore> chore)
{
    CChore* added = chore.get();
    m_ownedIdleChores.push_back(std::move(chore));
    AddIdleChore(added);
}

void CApplication::RemoveIdleChore(CChore* chore)
{
    m_idleChores->Remove(chore);
}

std::unique_ptr<CChore> CApplication::TakeIdleChore(CChore* chore)
{
    RemoveIdleChore(chore);
    const auto owned = std::ranges::find_if(
        m_ownedIdleChores, [chore](const std::unique_ptr<CChore>& entry) { return entry.get() == chore; });
    if (owned == m_ownedIdleChores.end())
        return nullptr;
    std::unique_ptr<CChore> taken = std::move(*owned);
    m_ownedIdleChores.erase(owned);
    return taken;
}

void CApplication::AddUrgentChore(std::unique_ptr<CChore> chore)
{
    m_urgentChores->Add(chore.release());
    m_urgentPending = true;
}

std::int32_t CApplication::IdleChoreCount() const
{
    return m_idleChores->GetNumItems();
}

std::int32_t CApplication::UrgentChoreCount() const
{
    return m_urgentChores->GetNumItems();
}

// ---- Background, quitting, commands

void CApplication::Suspend()
{
    if (m_suspended)
        return;
    if (m_desktop)
        m_desktop->SuspendDirectors();
    m_suspended = true;
    BecomeTarget(true);
}

void CApplication::Resume()
{
    if (m_desktop)
        m_desktop->ResetPreparedView();
    if (!m_suspended)
        return;
    m_suspended = false;
    if (m_desktop)
        m_desktop->ResumeDirectors();
}

void CApplication::AddDirector(CDirector* director)
{
    CDirectorOwner::AddDirector(director);
    m_lastDirector = director;
}

void CApplication::RemoveDirector(CDirector* director)
{
    CDirectorOwner::RemoveDirector(director);
    if (m_lastDirector == director)
        m_lastDirector = nullptr;
}

bool CApplication::ChooseFile(std::string& fileName, std::uint32_t& fileType)
{
    (void)fileName;
    (void)fileType;
    return false;
}

void CApplication::RequestStop()
{
    m_running = false;
    m_loop->post([] {});
}

bool CApplication::Quit()
{
    if (!m_quitDeferrals.empty()) {
        // Closing now would delete what the deferring work still uses. The work that may refuse
        // (a dialog with an invalid field) is asked first, the program still running, so that its
        // message shows; a quit already pending has had its answers.
        if (!m_quitPending && !allDeferralsAgree())
            return false;
        m_running = false;
        m_quitPending = true;
        return true;
    }
    m_running = false;
    if (m_desktop && !m_desktop->CloseWindowsForQuit()) {
        m_running = true;
        return false;
    }
    return true;
}

bool CApplication::allDeferralsAgree()
{
    // A consent may run a nested loop (its refusal's alert) that holds and ends deferrals of its
    // own: the ones held when the quit came are asked, each while it is still held.
    const std::vector<const QuitDeferral*> held = m_quitDeferrals;
    for (auto deferral = held.rbegin(); deferral != held.rend(); ++deferral) {
        if (std::find(m_quitDeferrals.begin(), m_quitDeferrals.end(), *deferral) == m_quitDeferrals.end())
            continue;
        if (!(*deferral)->agrees())
            return false;
    }
    return true;
}

void CApplication::BeginQuitDeferral(const QuitDeferral& deferral)
{
    m_quitDeferrals.push_back(&deferral);
}

void CApplication::EndQuitDeferral(const QuitDeferral& deferral)
{
    const auto held = std::find(m_quitDeferrals.begin(), m_quitDeferrals.end(), &deferral);
    if (held != m_quitDeferrals.end())
        m_quitDeferrals.erase(held);
}

void CApplication::EndSession()
{
    // The signal may come inside any nested wait (an alert, a dialog, a menu, a print's wait for
    // its converter): the loops end first, their handlers unwind, and the run loop asks the
    // directors at its own step, where closing the windows deletes nothing still in use.
    m_endingSession = true;
    m_quitPending = true;
    RequestStop();
}

void CApplication::ExecuteCommand(std::int32_t command)
{
    switch (command) {
    case 1:
        Quit();
        break;
    case 2:
        CreateDocument();
        break;
    case 3: {
        std::string fileName;
        std::uint32_t fileType = 0;
        if (ChooseFile(fileName, fileType))
            OpenDocument(fileName, fileType);
        break;
    }
    case kUndoCommand:
        if (!m_lastTask)
            break;
        if (m_lastTaskUndone)
            m_lastTask->Redo();
        else
            m_lastTask->Undo();
        if (CBureaucrat* target = currentCommandTarget())
            target->RevertChanged();
        m_lastTaskUndone = !m_lastTaskUndone;
        break;
    default:
        break;
    }
}

void CApplication::RefreshMenus()
{
    if (!m_menuBar)
        return;
    m_menuBar->EnableCommand(256);
    m_menuBar->EnableCommand(1);
    if (m_suspended) {
        for (std::int32_t command : {4, 16, 18, 19, 20, 21})
            m_menuBar->EnableCommand(command);
    }
    if (!m_desktop || !m_desktop->FrontWindowIsDialog()) {
        m_menuBar->EnableCommand(2);
        m_menuBar->EnableCommand(3);
    }
    m_menuBar->SetCommandText(16, std::string(coreMessageText(kMsgUndo)) + "\tCtrl+Z");
    CBureaucrat* target = currentCommandTarget();
    if (m_lastTask && target != nullptr && target->OwnsLastTask()) {
        m_menuBar->EnableCommand(16);
        UpdateUndoMenuItem();
    }
}

void CApplication::UpdateUndoMenuItem()
{
    if (!m_menuBar)
        return;
    const bool redo = m_desktop && m_desktop->HasActiveDirector() && m_lastTaskUndone;
    m_menuBar->SetCommandText(16, std::string(coreMessageText(redo ? kMsgRedo : kMsgUndo)) + "\tCtrl+Z");
}

void CApplication::RememberLastTask(std::unique_ptr<CTask> task)
{
    m_lastTask = std::move(task);
    m_lastTaskUndone = false;
}

void CApplication::HandleKeyDown(char16_t, std::int32_t, const EventRecord*)
{
}
void CApplication::HandleKeyRepeat(char16_t, std::int32_t, const EventRecord*)
{
}
void CApplication::HandleKeyUp(char16_t, std::int32_t, const EventRecord*)
{
}

// ---- Alerts

void CApplication::ShowAlertText(std::string_view text)
{
    if (m_alertHook) {
        const AlertHook hook = m_alertHook; // the hook may replace itself
        hook(text);
    } else {
        DefaultAlert(text);
    }
}

void CApplication::SetAlertHook(AlertHook hook)
{
    m_alertHook = std::move(hook);
}

void CApplication::Beep()
{
    if (m_beepHook)
        m_beepHook();
    else
        QApplication::beep();
}

void CApplication::SetBeepHook(BeepHook hook)
{
    m_beepHook = std::move(hook);
}

void CApplication::DefaultAlert(std::string_view text)
{
    logCoreLine(text);
}

bool applicationStopped()
{
    const CApplication* application = CApplication::instance();
    return application != nullptr && !application->IsRunning();
}

QuitDeferral::QuitDeferral() : QuitDeferral(std::function<bool()>())
{
}

QuitDeferral::QuitDeferral(std::function<bool()> agrees)
    : m_application(CApplication::instance()), m_agrees(std::move(agrees))
{
    if (m_application != nullptr)
        m_application->BeginQuitDeferral(*this);
}

QuitDeferral::~QuitDeferral()
{
    if (m_application != nullptr)
        m_application->EndQuitDeferral(*this);
}

} // namespace pelrano
