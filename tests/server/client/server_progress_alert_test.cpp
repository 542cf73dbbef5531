// The progress dialog of a request queue: shown at the next idle pass, cancelled, or kept from
// running by a hide that comes first.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/loop/idle_sleep.h"
#include "framework/support/application_fixture.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/dialog_driver.h"
#include "framework/views/c_progress_bar_pane.h"
#include "framework/views/c_title_pane.h"
#include "net/support/net_helpers.h"
#include "platform/socket_ops.h"
#include "server/client/pelrano_server.h"
#include "server/client/server_progress_alert.h"
#include "server/client/ui_response_manager.h"
#include "server/support/server_test_support.h"
#include "server/wire/printer_list_envelopes.h"

namespace pelrano::testing {
namespace {

class EndListener : public ServerConnectionListener {
public:
    void finished(bool succeededFlag, bool reached) override
    {
        ++finishedCount;
        succeeded = succeededFlag;
        reachedServer = reached;
    }
    int finishedCount = 0;
    bool succeeded = true;
    bool reachedServer = true;
};

class ProgressDialogTest : public test::DesktopTest {
protected:
    UIResponseManager* makeQueue(bool showDialog)
    {
        ClientExchangeServices services(app->GetEventLoop(), temp.opener());
        services.alert = [this](const UString& text) { alerts.push_back(utf8Of(text)); };
        auto* manager = new UIResponseManager(std::move(services), &listener, showDialog);
        std::unique_ptr<RequestEnvelope> request = std::make_unique<PrinterListRequest>();
        manager->addRequest(request);
        return manager;
    }
    static UIResponseStatusUI* displayOf(UIResponseManager& manager)
    {
        return dynamic_cast<UIResponseStatusUI*>(manager.getStatusUI());
    }
    static std::string textOf(ServerProgressAlert& dialog)
    {
        UString text;
        dialog.textPane->GetText(text);
        return utf8Of(text);
    }
    void runUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 2000 && !done(); ++i) {
            setIdleSleep(0);
            app->ProcessOneEvent();
        }
    }

    TestTempFiles temp;
    EndListener listener;
    std::vector<std::string> alerts;
    // Accepts nothing: the queue's connection is opened and waits for a hello.
    UniqueFd silentServer = test::listenOnLoopback(4);
};

TEST_F(ProgressDialogTest, ShownAtTheNextIdlePassAndEndedByCancel)
{
    UIResponseManager* manager = makeQueue(true);
    UIResponseStatusUI* display = displayOf(*manager);
    ASSERT_NE(display, nullptr);
    ServerProgressAlert* dialog = display->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->GetDialog()->IsShownOnScreen());
    EXPECT_EQ(textOf(*dialog), utf8Of(AppLanguage::lookup("CONNECTING_TO_PELRANO_SERVER")));

    auto server =
        std::make_shared<PelranoServer>("127.0.0.1", boundPort(silentServer.get()), UString(), nullptr);
    manager->start(server);
    // An idle chore added after the dialog's runs inside its modal run, as a user would act.
    bool sawDialog = false;
    bool cancelled = false;
    test::FunctionChore user([&](std::int32_t*) {
        if (cancelled)
            return;
        cancelled = true;
        sawDialog = dialog->GetDialog()->IsShownOnScreen();
        // The connection to the silent server is up.
        EXPECT_EQ(textOf(*dialog), utf8Of(AppLanguage::lookup("USER_CONNECTED")));
        EXPECT_EQ(dialog->progressBar->GetRecord().filled, -1);
        EXPECT_EQ(dialog->cancelButton->GetCommand(), kCancelCommand);
        EXPECT_EQ(utf8Of(dialog->cancelButton->GetTitle()), utf8Of(AppLanguage::lookup("CANCEL")));
        // A switch to sending empties the line for the phase's text; the bar follows.
        display->setSendingText(UString("sending"));
        display->showSending(0.5F);
        EXPECT_EQ(textOf(*dialog), "sending");
        EXPECT_GT(dialog->progressBar->GetRecord().filled, 0);
        DataBuffer none;
        display->showError(UString("failed"), UString(), none);
        // Cancel ends the manager, which hides its display: the run ends, the dialog lives on
        // until its chore disposes of it.
        dialog->ExecuteCommand(kCancelCommand);
    });
    app->AddIdleChore(&user);
    test::DialogDriver guard(*app);
    guard.then([] {});
    runUntil([&] { return listener.finishedCount > 0; });
    app->RemoveIdleChore(&user);
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(listener.finishedCount, 1);
    EXPECT_FALSE(listener.succeeded);
    EXPECT_FALSE(listener.reachedServer);
    EXPECT_EQ(alerts, (std::vector<std::string>{"failed"}));
}

TEST_F(ProgressDialogTest, AHideBeforeTheIdlePassKeepsTheDialogFromRunning)
{
    const std::int32_t windows = desktop->CountWindows();
    UIResponseManager* manager = makeQueue(true);
    ASSERT_NE(displayOf(*manager)->dialog(), nullptr);
    EXPECT_EQ(desktop->CountWindows(), windows + 1);
    manager->hideStatus();
    EXPECT_EQ(displayOf(*manager)->dialog(), nullptr);
    EXPECT_EQ(desktop->CountWindows(), windows);
    {
        // A modal run would outlast the driver's guard, which fails the test and ends it.
        test::DialogDriver guard(*app);
        guard.then([] {});
        bool idlePassed = false;
        test::FunctionChore after([&](std::int32_t*) { idlePassed = true; });
        app->AddIdleChore(&after);
        runUntil([&] { return idlePassed; });
        app->RemoveIdleChore(&after);
        EXPECT_TRUE(idlePassed);
    }
    // Never started: its maker deletes it, and its end is still reported.
    delete manager;
    EXPECT_EQ(listener.finishedCount, 1);
}

TEST_F(ProgressDialogTest, AListenerCanForbidTheDialog)
{
    class Declining : public EndListener {
    public:
        bool allowsStatusDialog() override { return false; }
    } declining;
    ClientExchangeServices services(app->GetEventLoop(), temp.opener());
    auto manager = std::make_unique<UIResponseManager>(std::move(services), &declining, true);
    EXPECT_EQ(manager->getStatusUI(), nullptr);
    manager.reset();
    auto shown = std::unique_ptr<UIResponseManager>(makeQueue(true));
    EXPECT_NE(shown->getStatusUI(), nullptr);
}

} // namespace
} // namespace pelrano::testing
