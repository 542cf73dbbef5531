#include "framework/dialogs/window_template.h"

#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/dialogs/alerts.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/drawing/drawing_text.h"
#include "framework/views/c_panorama.h"

namespace pelrano {

namespace {

constexpr std::int16_t kDialogFont = 3;
constexpr std::int32_t kDialogFontSize = 14;
constexpr std::int16_t kPopUpDialogKind = 2;
constexpr std::int32_t kButtonWidth = 80;
constexpr std::int32_t kButtonHeight = 28;
constexpr std::int32_t kAskValueLength = 32766;

} // namespace

Rect placeIn(const CPane& pane)
{
    Rect place;
    pane.GetFrame(place);
    pane.FrameToEnclosureRect(place);
    return place;
}

CPanorama& prepareContent(CDLOGExtra& window)
{
    CPanorama& content = *window.GetContentPane();
    content.Prepare();
    setTextFont(kDialogFont);
    setTextSize(kDialogFontSize);
    return content;
}

C3DButton* makeButton(CPanorama& content, CBureaucrat& nextHandler, std::int32_t left, std::int32_t top,
                      std::int32_t command, const char* titleKey)
{
    auto* button = new C3DButton(&content, &nextHandler, left, top, kButtonWidth, kButtonHeight);
    button->SetCommand(command);
    if (titleKey != nullptr)
        button->SetTitle(AppLanguage::lookup(titleKey));
    return button;
}

CDialogTextFix* makeStaticText(CPanorama& content, std::int32_t left, std::int32_t top, std::int32_t width,
                               std::int32_t height)
{
    auto* field = new CDialogTextFix(&content, &content, width, height, left, top, SizingMode::fixed,
                                     SizingMode::fixed, false, false, false);
    field->SetTextModes(false, false, false);
    field->SetBordered(false);
    return field;
}

CWindow* AlertTemplate::CreateDocumentWindow(CDLOGExtraDir& director)
{
    const Rect rect{0, 0, 350, 320};
    auto* window = new CDLOGExtra(&rect, &director, kPopUpDialogKind, false);
    CreateContents(prepareContent(*window), director);
    return window;
}

void AlertTemplate::CreateContents(CPanorama& contentPane, CDirector& director)
{
    Rect frame;
    contentPane.GetFrame(frame);
    okButton = makeButton(contentPane, director, frame.right - 90, frame.bottom - 40, kOkCommand, "OK");
    messageField = makeStaticText(contentPane, 5, 5, frame.width() - 10, frame.bottom - 50);
}

void ConfirmTemplate::CreateContents(CPanorama& contentPane, CDirector& director)
{
    AlertTemplate::CreateContents(contentPane, director);
    addConfirmPanes(contentPane, director);
}

void ConfirmTemplate::addConfirmPanes(CPanorama& contentPane, CDirector& director)
{
    Rect frame;
    contentPane.GetFrame(frame);
    Rect ok = placeIn(*okButton);
    if (wantsCheckBox) {
        checkBox = new C3DCheckBox(&contentPane, &director, 10, ok.top, frame.width() - 20, 22);
        okButton->Offset(0, 37, false);
        ok = placeIn(*okButton);
    }
    cancelButton = makeButton(contentPane, director, frame.left + 10, ok.top, kCancelCommand, "CANCEL");
}

void Confirm2Template::CreateContents(CPanorama& contentPane, CDirector& director)
{
    AlertTemplate::CreateContents(contentPane, director);
    addConfirmPanes(contentPane, director);
    const Rect ok = placeIn(*okButton);
    otherButton = makeButton(contentPane, director, ok.left - 85, ok.top, kThirdButtonCommand, nullptr);
}

Ask2Dialog* Ask2Template::NewDialog(const Rect& rect, CDLOGExtraDir& director)
{
    return new Ask2Dialog(&rect, &director);
}

CWindow* Ask2Template::CreateDocumentWindow(CDLOGExtraDir& director)
{
    dialog = NewDialog({0, 0, 350, 145}, director);
    dialog->checkTwice = (options & kAskNewPasswordTwice) != 0;
    CreateContents(prepareContent(*dialog), director);
    return dialog;
}

void Ask2Template::CreateContents(CPanorama& contentPane, CDirector& director)
{
    Rect frame;
    contentPane.GetFrame(frame);
    const std::int32_t promptWidth = frame.width() - 20;
    const auto makeValue = [&contentPane](bool hidden, std::int32_t left, std::int32_t top,
                                          std::int32_t width) {
        CDialogTextFix* field =
            hidden ? new CPasswordField(&contentPane, &contentPane, width, 18, left, top, SizingMode::fixed,
                                        SizingMode::fixed)
                   : new CDialogTextFix(&contentPane, &contentPane, width, 18, left, top, SizingMode::fixed,
                                        SizingMode::fixed, false, false, true);
        field->SetConstraints(true, kAskValueLength);
        return field;
    };
    setTextStyle(0);
    dialog->firstPrompt = makeStaticText(contentPane, 10, 5, promptWidth, 20);
    const std::int32_t y = 5 + 20;
    dialog->firstValue = makeValue((options & kAskFirstHidden) != 0, 13, y + 5, promptWidth - 6);
    setTextStyle(0);
    dialog->secondPrompt = makeStaticText(contentPane, 10, y + 28, promptWidth, 20);
    dialog->secondValue = makeValue((options & kAskSecondHidden) != 0, 13, y + 53, promptWidth - 6);
    dialog->cancelButton =
        makeButton(contentPane, director, frame.left + 10, frame.bottom - 35, kCancelCommand, "CANCEL");
    dialog->okButton =
        makeButton(contentPane, director, frame.right - 90, frame.bottom - 35, kOkCommand, "OK");
}

ClassId Ask2Dialog::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

Ask2Dialog::Ask2Dialog(const Rect* rect, CDirector* director)
    : CDLOGExtra(rect, director, kPopUpDialogKind, false)
{
}

Ask2Dialog* Ask2Dialog::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<Ask2Dialog*>(CDLOGExtra::IsA(id));
}

bool Ask2Dialog::Validate()
{
    if (!CDLOGExtra::Validate())
        return false;
    if (!checkTwice)
        return true;
    UString first;
    UString second;
    firstValue->GetTextString(first);
    secondValue->GetTextString(second);
    if (first.length() == 0) {
        showAlert(AppLanguage::lookup("EMPTY_PASSWORD"));
        return false;
    }
    if (first.text() != second.text()) {
        showAlert(AppLanguage::lookup("PASSWORD_MISMATCH"));
        return false;
    }
    return true;
}

} // namespace pelrano
