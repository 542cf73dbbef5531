#include "framework/windows/modal_widget.h"

#include <algorithm>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "core/errors/c_exception.h"
#include "framework/loop/kept_failure.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_window.h"
#include "framework/windows/shell_helpers.h"
#include "framework/windows/window_canvas.h"
#include "framework/windows/window_object.h"
#include "platform/event_loop.h"

namespace pelrano {

namespace {

// One modal widget being run, and the native windows of the framework windows behind it.
struct ModalRun {
    QPointer<QWidget> widget;
    std::vector<QPointer<QWidget>> behind;
};

std::vector<ModalRun>& modalRuns()
{
    static std::vector<ModalRun> runs;
    return runs;
}

bool showing(const QPointer<QWidget>& widget)
{
    return widget && widget->isVisible();
}

// The windows behind a modal widget show dimmed, as those behind a dialog do: each follows
// the runs as they start and end.
void refreshWindowsDimming()
{
    if (CDesktop* desktop = CDesktop::instance())
        desktop->ForEachWindow([](CWindow& window) { window.RefreshDimming(); });
}

// Keeps the run listed while runModalWidget runs it, and the menu bar greyed; the windows
// behind it show undimmed again once it ends.
class ModalRunScope {
public:
    explicit ModalRunScope(QWidget& widget)
    {
        ModalRun run{&widget, {}};
        if (CDesktop* desktop = CDesktop::instance()) {
            desktop->ForEachWindow([&run](CWindow& window) {
                if (window.IsVisible())
                    run.behind.emplace_back(&window.canvasWidget());
            });
        }
        modalRuns().push_back(std::move(run));
        if (CBartender* bartender = CBartender::instance())
            m_menuBarState = bartender->SetMenuBarState(0);
    }
    ~ModalRunScope()
    {
        modalRuns().pop_back();
        refreshWindowsDimming();
        if (CBartender* bartender = CBartender::instance())
            bartender->SetMenuBarState(m_menuBarState);
    }
    ModalRunScope(const ModalRunScope&) = delete;
    ModalRunScope& operator=(const ModalRunScope&) = delete;

private:
    std::uint32_t m_menuBarState = 0;
};

} // namespace

QWidget* modalOwner()
{
    if (CDesktop* desktop = CDesktop::instance(); desktop != nullptr && desktop->GetFrontWindow() != nullptr)
        return &desktop->GetFrontWindow()->canvasWidget();
    return mainFrameWindow();
}

void runModalWidget(CApplication& application, QWidget& widget)
{
    const QPointer<QWidget> watched(&widget);
    {
        // A quit asked while the widget shows ends this loop; the windows close only once the
        // caller, which may still use what they own, has returned.
        const QuitDeferral deferral;
        ModalRunScope scope(widget);
        widget.show();
        refreshWindowsDimming();
        widget.raise();
        widget.activateWindow();
        while (showing(watched) && application.IsRunning()) {
            try {
                if (application.GetSwitchboard() != nullptr)
                    application.ProcessOneEvent();
                else
                    application.GetEventLoop().processStep(EventLoop::kWaitForever);
            } catch (...) {
                const FailureValues failure = caughtFailureValues();
                if (!failure.silent)
                    application.ReportError(failure.code, failure.messageNumber);
            }
        }
    }
    // The keyboard goes back to what was in front before: the widget's hiding hands it to no
    // window where no window manager does.
    if (!application.IsRunning())
        return;
    if (std::any_of(modalRuns().begin(), modalRuns().end(),
                    [](const ModalRun& run) { return showing(run.widget); }))
        raiseModalWidget();
    else if (QWidget* front = modalOwner(); front != nullptr && front->window()->isVisible())
        front->activateWindow();
}

bool blockedByModalWidget(const CWindow& window)
{
    const QWidget* native = &window.canvasWidget();
    for (const ModalRun& run : modalRuns()) {
        if (showing(run.widget) &&
            std::any_of(run.behind.begin(), run.behind.end(),
                        [native](const QPointer<QWidget>& behind) { return behind.data() == native; }))
            return true;
    }
    return false;
}

void raiseModalWidget(bool keyboard)
{
    QWidget* front = nullptr;
    for (const ModalRun& run : modalRuns()) {
        if (showing(run.widget))
            front = run.widget.data();
    }
    if (front == nullptr)
        return;
    front->raise();
    if (keyboard)
        front->activateWindow();
}

void refuseForModalWidget(bool press)
{
    if (press) {
        CApplication* application = CApplication::instance();
        if (application == nullptr || !application->IsSuspended())
            systemBeep();
    }
    raiseModalWidget();
}

} // namespace pelrano
