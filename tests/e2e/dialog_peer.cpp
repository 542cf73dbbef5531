// Framework windows on a real X display, for the end-to-end tests; what the user does to them
// comes from xdotool. One mode per run (the first argument):
//
// field (the default): a framework dialog with one text field. Prints "window <X window id>"
// once the dialog is up with the field as the command target, then "text <UTF-8 text>" each time
// the field's text changes. Runs (modally, with the application's menu bar and its accelerators)
// until it is ended.
//
// question: the program's message box asking a Yes / No / Cancel question. Prints "window <X
// window id>" of the box once it is up, then "answer <number>" (6 Yes, 7 No, 2 Cancel) and ends.
//
// file-dialog: a document window holding a pane that counts clicks and a text field, and in front
// of it the open-file dialog, moved to the lower right. Prints "window <X window id> <x> <y>" of
// the main window with the pane's centre in that window's coordinates, "dialog <X window id>"
// once the file dialog is up, "clicks <n>" and "text <UTF-8 text>" whenever they change, then
// "chosen <0 or 1>" when the dialog ended; it then runs on (the window taking input again) until
// it is ended (SIGTERM).

#include <cstdio>
#include <string>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "framework/dialogs/c_dialog.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/message_box.h"
#include "framework/dialogs/window_template.h"
#include "framework/views/c_panorama.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_director.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/shell_helpers.h"
#include "framework/windows/window_canvas.h"
#include "framework/windows/window_object.h"
#include "tests/e2e/peer_session.h"

namespace {

using namespace pelrano;

using e2e::PeerApplication;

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

// A document window's director.
class DocumentDirector : public CDirector {
public:
    DocumentDirector(CDirectorOwner* supervisor, Rect place) : CDirector(supervisor)
    {
        SetWindow(new CWindow(&place, false, 0, false, this));
        GetWindow()->Select();
    }
};

// A pane that counts the clicks it takes.
class ClickPane : public CPane {
public:
    ClickPane(CView* enclosure, Rect place)
        : CPane(enclosure, enclosure, place.width(), place.height(), place.left, place.top, SizingMode::fixed,
                SizingMode::fixed)
    {
        SetAcceptsClicks(true);
    }
    void HandleClick(const EventRecord&, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) override
    {
        ++clicks;
    }
    int clicks = 0;
};

std::string utf8(const std::u16string& text)
{
    return QString::fromStdU16String(text).toStdString();
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int runField(PeerApplication&)
{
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
            say("window " + std::to_string(windowTemplate.dialog->canvasWidget().window()->winId()));
            announced = true;
        }
        const std::string text = utf8(windowTemplate.field->GetTextUString().text());
        if (text != shown) {
            shown = text;
            say("text " + text);
        }
    });
    watch.start(50);
    director->SetTopLevelWindow();
    director->ShowModal(kOkCommand);
    delete director;
    return 0;
}

// The visible top-level widget of a kind, or null.
template <typename Widget> Widget* shownWidget()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<Widget*>(widget); found != nullptr && found->isVisible())
            return found;
    }
    return nullptr;
}

int runQuestion(PeerApplication&)
{
    bool announced = false;
    QTimer watch;
    watch.callOnTimeout([&] {
        if (QMessageBox* box = shownWidget<QMessageBox>(); box != nullptr && !announced) {
            say("window " + std::to_string(box->winId()));
            announced = true;
        }
    });
    watch.start(50);
    unsigned char message[] = "\x0e"
                              "Save changes ?";
    unsigned char title[] = "\x07"
                            "Pelrano";
    const int answer = showMessageBox(message, title, kMessageBoxYesNoCancel | kMessageBoxQuestion);
    say("answer " + std::to_string(answer));
    return 0;
}

int runFileDialogBehind(PeerApplication& application, QWidget& frame)
{
    auto* director = new DocumentDirector(&application, {0, 0, 300, 200});
    CWindow& window = *director->GetWindow();
    auto* pane = new ClickPane(&window, {10, 10, 90, 90});
    auto* field = new CDialogTextFix(&window, &window, 200, 22, 10, 120, SizingMode::fixed, SizingMode::fixed,
                                     false, false, true);
    int clicksShown = -1;
    std::string textShown = "-";
    bool dialogAnnounced = false;
    bool windowAnnounced = false;
    QTimer watch;
    watch.callOnTimeout([&] {
        if (!windowAnnounced) {
            if (!window.IsVisible() || (currentCommandTarget() != field && !field->BecomeTarget(true)))
                return;
            const QPoint centre = window.canvasWidget().mapTo(&frame, QPoint(50, 50));
            say("window " + std::to_string(frame.winId()) + " " + std::to_string(centre.x()) + " " +
                std::to_string(centre.y()));
            windowAnnounced = true;
        }
        if (auto* dialog = shownWidget<QFileDialog>(); dialog != nullptr && !dialogAnnounced) {
            // Away from the pane and the field, so that clicks on them reach the main window.
            dialog->move(frame.geometry().right() - dialog->width(),
                         frame.geometry().bottom() - dialog->height());
            say("dialog " + std::to_string(dialog->winId()));
            dialogAnnounced = true;
        }
        if (pane->clicks != clicksShown) {
            clicksShown = pane->clicks;
            say("clicks " + std::to_string(clicksShown));
        }
        if (const std::string text = utf8(field->GetTextUString().text()); text != textShown) {
            textShown = text;
            say("text " + text);
        }
    });
    watch.start(50);
    // The dialog opens once the window has been announced, with the field as the target.
    while (!windowAnnounced && application.IsRunning())
        application.ProcessOneEvent();
    std::string path;
    std::uint32_t type = 0;
    const bool chosen = runFileDialog(&path, &type, false, {}, "/", "");
    say(std::string("chosen ") + (chosen ? "1" : "0"));
    while (application.IsRunning())
        application.ProcessOneEvent();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "field";
    e2e::PeerSession session;
    PeerApplication& application = session.application;
    QWidget& frame = session.frame;
    int status = 2;
    if (mode == "field")
        status = runField(application);
    else if (mode == "question")
        status = runQuestion(application);
    else if (mode == "file-dialog")
        status = runFileDialogBehind(application, frame);
    else
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return status;
}
