// A framework dialog with one text field on a real X display, for the end-to-end tests. Prints
// "window <X window id>" once the dialog is up with the field as the command target, then
// "text <UTF-8 text>" each time the field's text changes. Runs (modally, with the application's
// menu bar and its accelerators) until it is ended.

#include <cstdio>
#include <string>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "framework/dialogs/c_dialog.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/window_template.h"
#include "framework/views/c_panorama.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/window_canvas.h"
#include "framework/windows/window_object.h"

namespace {

using namespace pelrano;

// The program's own kind of application: a desktop in a main frame window.
class PeerApplication : public CApplication {
public:
    std::unique_ptr<CDesktopLink> CreateDesktop() override { return std::make_unique<CDesktop>(); }
};

class FieldTemplate : public WindowTemplateInterface {
public:
    CWindow* CreateDocumentWindow(CDLOGExtraDir& director) override
    {
        const Rect rect{0, 0, 320, 60};
        dialog = new CDLOGExtra(&rect, &director, 2, false);
        CreateContents(*dialog->GetContentPane(), director);
        return dialog;
    }
    void CreateContents(CPanorama& content, CDirector&) override
    {
        field = new CDialogTextFix(&content, &content, 300, 22, 10, 10, SizingMode::fixed, SizingMode::fixed,
                                   false, false, true);
    }

    CDLOGExtra* dialog = nullptr;
    CDialogTextFix* field = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    QWidget frame;
    frame.setGeometry(0, 0, 640, 480);
    setMainFrameWindow(&frame);
    frame.show();
    PeerApplication application;
    application.IApplication();
    FieldTemplate windowTemplate;
    auto* director = new CDLOGExtraDir(windowTemplate);

    bool announced = false;
    std::string shown;
    QTimer watch;
    watch.callOnTimeout([&] {
        if (!announced) {
            if (!windowTemplate.dialog->IsVisible())
                return;
            // Without a window manager nothing activates the dialog: its field is made the
            // target as a click would.
            if (currentCommandTarget() != windowTemplate.field && !windowTemplate.field->BecomeTarget(true))
                return;
            std::printf("window %llu\n", static_cast<unsigned long long>(
                                             windowTemplate.dialog->canvasWidget().window()->winId()));
            announced = true;
        }
        const std::string text =
            QString::fromStdU16String(windowTemplate.field->GetTextUString().text()).toStdString();
        if (text != shown) {
            shown = text;
            std::printf("text %s\n", text.c_str());
        }
        std::fflush(stdout);
    });
    watch.start(50);
    director->SetTopLevelWindow();
    director->ShowModal(kOkCommand);
    delete director;
    application.DisposeResources();
    setMainFrameWindow(nullptr);
    return 0;
}
