/*
 * Drives modal dialogs through scripted key presses and checks what they draw, what they return
 * and how they report. A test first queues steps on a DialogDriver, then calls the function that
 * opens the dialog; the steps run while that dialog is up, copy frames, pictures or flags into the
 * test's locals and press the key that ends it. The checks on those locals therefore stand after
 * the opening call. Geometry is checked twice over, once from the view frames and once from the
 * pixels drawn there. The worker thread and service mode tests queue no steps, because their calls
 * must come back without a dialog to answer.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QMessageBox>

#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/text/ustring.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/dialogs/alerts.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/dialogs/message_box.h"
#include "framework/dialogs/window_template.h"
#include "framework/loop/framework_hooks.h"
#include "framework/support/dialog_driver.h"
#include "framework/support/dialog_fixture.h"
#include "framework/support/render_compare.h"

namespace pelrano {
namespace {

using test::DialogDriver;
using test::DialogTest;

// Finds a view by its dynamic type, so a class derived from T matches too. An empty test accepts
// the first T the search reaches. With no match the search result is null, and the dynamic_cast of
// null is null again, so the caller gets null.
template <typename T> T* findIn(CDialog& dialog, const std::function<bool(T&)>& test = {})
{
    CView* found = dialog.FindSubviewWith([&test](CView& view) {
        auto* typed = dynamic_cast<T*>(&view);
        return typed != nullptr && (!test || test(*typed));
    });
    return dynamic_cast<T*>(found);
}

// Looks a button up by its command rather than its title, since titles depend on the language.
// Check boxes are skipped because the type match in findIn also accepts classes derived from
// C3DButton, and a check box carrying the same command number could otherwise be returned in the
// button's place.
C3DButton* buttonWith(CDialog& dialog, std::int32_t command)
{
    return findIn<C3DButton>(dialog, [command](C3DButton& b) {
        return b.GetCommand() == command && dynamic_cast<C3DCheckBox*>(&b) == nullptr;
    });
}

// The pane's place in its window's interior (GetFrame answers in the pane's own frame
// coordinates).
Rect frameOf(CPane& pane)
{
    Rect frame;
    pane.GetFrame(frame);
    pane.FrameToWindowRect(frame);
    return frame;
}

// A dialog's picture and view tree, saved under one name while it is on screen.
struct Snapshot {
    // Stays null until take() has run. The tests assert on that before they read pixels, so a step
    // that did not run stops the test instead of comparing an empty picture.
    QImage picture;
    std::string dump;
    void take(CDialog& dialog, const QString& name)
    {
        picture = test::saveWindowPicture(dialog, name);
        dump = test::saveViewTree(dialog, name);
    }
};

Rect interiorOf(CWindow& window)
{
    Rect interior;
    window.GetInterior(interior);
    return interior;
}

// Rect keeps its right and bottom edges just outside the area, while QRect is built from a size:
// {260, 80, 340, 108} becomes QRect(260, 80, 80, 28). QRect::right() then answers 339, not 340, so
// edges should be compared between two QRects and not across the two types.
QRect toQRect(const Rect& r)
{
    return {r.left, r.top, r.width(), r.height()};
}

// The ink drawn around a pane's place fills that place (within 2 pixels on each side): the
// pane is drawn where the view tree says it is, at its size.
void expectDrawnAt(const QImage& image, const Rect& place, QRgb face, const char* what)
{
    const QRect expected = toQRect(place);
    // The search area is 5 pixels larger than the place on each side so that ink spilling over the
    // edge is seen; searching the bare place would clip it and hide the error. For a button from
    // 260 to 340 the search starts at 255, and ink starting at 257 is already outside the
    // tolerance of 2.
    const QRect ink = test::inkBounds(image, expected.adjusted(-5, -5, 5, 5), face);
    EXPECT_NEAR(ink.left(), expected.left(), 2) << what;
    EXPECT_NEAR(ink.top(), expected.top(), 2) << what;
    EXPECT_NEAR(ink.right(), expected.right(), 2) << what;
    EXPECT_NEAR(ink.bottom(), expected.bottom(), 2) << what;
}

// The dump's line of the first view of a class, or empty.
std::string dumpLine(const std::string& dump, const std::string& className)
{
    // The " id=" after the name makes it match to its end: looking for "CDialogText" does not stop
    // at a "CDialogTextFix" line.
    const std::size_t at = dump.find(className + " id=");
    if (at == std::string::npos)
        return {};
    // If the last line has no newline, find gives npos, and npos - at is still far larger than
    // what remains, so substr simply takes everything to the end of the dump.
    return dump.substr(at, dump.find('\n', at) - at);
}

// Adds to the dialog fixture a record of alert texts, a cleanup of the global switches the tests
// flip, and answer(), the usual way to queue one look and one key press.
class AlertsTest : public DialogTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first because the hook is placed on its app; TearDown goes
        // the other way round and leaves the base for last.
        DialogTest::SetUp();
        app->SetAlertHook([this](std::string_view text) { alerts.emplace_back(text); });
    }
    void TearDown() override
    {
        // Service mode and the log hook are global and would carry over into the next test, where
        // dialogs would be declined instead of shown. The log hook also refers to locals of the
        // test that set it, so it has to be dropped once that test is over.
        setServiceMode(false);
        setLogLineHook({});
        DialogTest::TearDown();
    }
    // A step that looks at the dialog on screen, then presses a key.
    void answer(DialogDriver& driver, std::function<void(CDialog&)> look, std::function<void()> key)
    {
        // The look runs before the key because the key normally closes the dialog. A missing
        // dialog is recorded with EXPECT and not ASSERT, so the key is still pressed and the call
        // waiting for an answer can end. An empty look is allowed and means the step just presses
        // the key.
        driver.then([look = std::move(look), key = std::move(key)] {
            CDialog* dialog = DialogDriver::targetDialog();
            EXPECT_NE(dialog, nullptr);
            if (look && dialog != nullptr)
                look(*dialog);
            key();
        });
    }

    // Filled by the hook set in SetUp; the worker thread test reads it to tell when the deferred
    // alert arrives.
    std::vector<std::string> alerts;
};

TEST_F(AlertsTest, TheAlertIsBuiltToItsLayoutAndFitsItsMessage)
{
    DialogDriver driver(*app);
    Rect okFrame;
    Rect messageFrame;
    Rect oneLine;
    answer(
        driver,
        [&](CDialog& dialog) {
            oneLine = interiorOf(dialog);
            okFrame = frameOf(*buttonWith(dialog, kOkCommand));
            messageFrame = frameOf(*findIn<CDialogTextFix>(dialog));
            EXPECT_EQ(buttonWith(dialog, kOkCommand)->GetTitle().text(), AppLanguage::lookup("OK").text());
        },
        [] { DialogDriver::pressReturn(); });
    showAlert(UString("One short line"));
    EXPECT_EQ(oneLine.width(), 350);
    EXPECT_LT(oneLine.height(), 320) << "one line shrinks the window";
    // The layout is 320 high with OK from 280 to 308, and whatever the window loses in height OK
    // moves up by. With an interior of 120, shrunk is 200 and OK lies from 80 to 108, still 40
    // above the bottom edge.
    const std::int32_t shrunk = 320 - oneLine.height();
    EXPECT_EQ(okFrame, (Rect{260, 280 - shrunk, 340, 308 - shrunk})) << "OK keeps its place above the bottom";
    EXPECT_EQ(messageFrame.left, 5);
    EXPECT_EQ(messageFrame.top, 5);
    EXPECT_EQ(messageFrame.width(), 340);

    Rect desktopArea;
    desktop->GetGlobalInterior(desktopArea);
    Rect tall;
    answer(
        driver, [&](CDialog& dialog) { tall = interiorOf(dialog); }, [] { DialogDriver::pressReturn(); });
    std::string longMessage;
    // 200 lines are meant to be more than the desktop can hold, so the height limit decides and
    // not the text. On a desktop 600 high the interior must come out at exactly 580.
    for (int i = 0; i < 200; ++i)
        longMessage += "line " + std::to_string(i) + "\n";
    showAlert(UString(longMessage.c_str()));
    EXPECT_EQ(tall.height(), desktopArea.height() - 20) << "never taller than the desktop less 20";
}

// The alert on screen: OK at right - 90 and bottom - 40, the message from (5, 5), the window
// fitted to one line and, for a message taller than the desktop, to the desktop less 20.
TEST_F(AlertsTest, TheAlertRendersFittedToItsMessage)
{
    DialogDriver driver(*app);
    Snapshot oneLine;
    Rect ok;
    answer(
        driver,
        [&](CDialog& dialog) {
            oneLine.take(dialog, QStringLiteral("alert_one_line"));
            ok = frameOf(*buttonWith(dialog, kOkCommand));
        },
        [] { DialogDriver::pressReturn(); });
    showAlert(UString("One short line"));
    ASSERT_FALSE(oneLine.picture.isNull());
    EXPECT_EQ(oneLine.picture.width(), 350);
    EXPECT_LT(oneLine.picture.height(), 320);
    EXPECT_EQ(toQRect(ok), QRect(260, oneLine.picture.height() - 40, 80, 28));
    // Samples the window's background: 14 is half the height of OK, and x = 40 is well to the left
    // of the button at 260, so no control covers the point. Ink is whatever differs from this
    // colour.
    const QRgb face = oneLine.picture.pixel(40, ok.top + 14);
    expectDrawnAt(oneLine.picture, ok, face, "OK");
    // The area ends 2 pixels above OK so that the button's own edge is not counted as text.
    const QRect text = test::inkBounds(oneLine.picture, QRect(0, 0, 350, ok.top - 2), face);
    EXPECT_GE(text.left(), 5);
    EXPECT_LE(text.left(), 12);
    EXPECT_GE(text.top(), 5);
    EXPECT_LE(text.bottom(), 5 + 24) << "one line of text";
    EXPECT_NE(dumpLine(oneLine.dump, "C3DButton")
                  .find("text=\"" + std::string(AppLanguage::lookup("OK").text8()) + "\" command=100"),
              std::string::npos)
        << oneLine.dump;
    EXPECT_NE(dumpLine(oneLine.dump, "CDialogTextFix").find("text=\"One short line\""), std::string::npos)
        << oneLine.dump;

    Rect desktopArea;
    desktop->GetGlobalInterior(desktopArea);
    QImage tall;
    answer(
        driver,
        [&](CDialog& dialog) { tall = test::saveWindowPicture(dialog, QStringLiteral("alert_tall")); },
        [] { DialogDriver::pressReturn(); });
    std::string longMessage;
    for (int i = 0; i < 200; ++i)
        longMessage += "line " + std::to_string(i) + "\n";
    showAlert(UString(longMessage.c_str()));
    ASSERT_FALSE(tall.isNull());
    EXPECT_EQ(tall.height(), desktopArea.height() - 20);
    // OK starts 40 above the bottom, so stopping 45 above it keeps the button out of the measured
    // text. The text's last ink may end up to 30 pixels short of height - 50, because the bottom
    // of the field need not fall on the bottom of a line.
    const QRect lines = test::inkBounds(tall, QRect(0, 0, 350, tall.height() - 45), face);
    EXPECT_GT(lines.bottom(), tall.height() - 50 - 30) << "the message fills the field down to its bottom";
}

// What a message field draws: at the size the alert gave it, and the same field with 200 pixels
// more below, where nothing can be cut off. Every bit of text ink of the second lies within the
// first's height, and the field ends above the alert's buttons.
struct FieldInk {
    int fittedHeight = 0;
    QRect ink;
    Rect field;
    Rect ok;
    void take(CDialog& dialog, const QString& name)
    {
        // The picture is saved before the field is resized below, so it shows the dialog as the
        // alert laid it out.
        test::saveWindowPicture(dialog, name);
        auto* message = findIn<CDialogTextFix>(dialog);
        // ASSERT leaves just this function, not the test. The members then keep their defaults,
        // and the callers' check for empty ink is what stops the test.
        ASSERT_NE(message, nullptr);
        field = frameOf(*message);
        if (C3DButton* button = buttonWith(dialog, kOkCommand))
            ok = frameOf(*button);
        QWidget* widget = message->NativeChild();
        ASSERT_NE(widget, nullptr);
        const QSize fitted = widget->size();
        fittedHeight = fitted.height();
        // The field is enlarged, grabbed and put back within the step, so the dialog has its
        // fitted size again when the key is pressed. Text that the fitted height would cut off is
        // drawn in the extra 200 pixels and moves the bottom of the ink down.
        widget->resize(fitted.width(), fitted.height() + 200);
        const QImage roomy = widget->grab().toImage();
        widget->resize(fitted);
        // The bottom right corner serves as the background colour, since the added space below the
        // text is expected to be blank there.
        ink = test::inkBounds(roomy, roomy.rect(), roomy.pixel(roomy.width() - 1, roomy.height() - 1));
    }
};

// The alerts show their whole message: one line keeps its descenders, the last of several lines
// is not cut, and long texts in the longer languages wrap into a field tall enough for them.
TEST_F(AlertsTest, EveryAlertShowsItsWholeMessage)
{
    const struct {
        const char* name;
        const char16_t* message;
    } cases[] = {
        {"one line with descenders", u"Typing jpgqy"},
        {"sender in the last line", u"A phone wants to send you a clip. Do you trust this sender?\nJoy "
                                    u"Quigley (joy.quigley@jpg.example)"},
        {"format in the last line",
         u"Each line of the file must be: username,password\nThe file should be: username,password"},
        {"two error lines",
         u"Could not reach the directory server.\nCheck the address and the port, then try again."},
        {"long wrapped German",
         u"Die Verbindung zum Verzeichnisdienst konnte nicht hergestellt werden. Überprüfen Sie die "
         u"Serveradresse, den Anschluss und die Anmeldedaten des Dienstkontos und versuchen Sie es "
         u"anschließend erneut. Fragen Sie gegebenenfalls Ihren Systemverwalter."},
        {"long wrapped Finnish",
         u"Järjestelmän kirjautumispalvelua ei voitu käyttää tulostimen käyttöoikeuksien tarkistamiseen. "
         u"Tarkista palvelun asetukset ja yritä uudelleen myöhemmin, tai pyydä järjestelmänvalvojaa apuun.\n"
         u"Viimeinen rivi: gjpqy"},
    };
    DialogDriver driver(*app);
    int shot = 0;
    for (const auto& c : cases) {
        // The number keeps the saved pictures of the cases apart, and the question adds its own
        // suffix so that it does not overwrite the alert's picture.
        const QString name = QStringLiteral("alert_whole_text_%1").arg(++shot);
        FieldInk alert;
        answer(
            driver, [&](CDialog& dialog) { alert.take(dialog, name); }, [] { DialogDriver::pressReturn(); });
        showAlert(UString(c.message));
        // This has to come before the comparisons: a default QRect has its bottom at -1, which is
        // below a default fittedHeight of 0, so a look that failed early would otherwise pass
        // them.
        ASSERT_FALSE(alert.ink.isEmpty()) << c.name;
        // QRect::bottom() is the last row with ink, counted from 0. In a field 40 high, ink down
        // to row 39 fits and ink on row 40 is cut.
        EXPECT_LT(alert.ink.bottom(), alert.fittedHeight) << c.name << ": text drawn below the field";
        EXPECT_LE(alert.field.bottom, alert.ok.top) << c.name << ": the field runs into OK";

        FieldInk question;
        answer(
            driver, [&](CDialog& dialog) { question.take(dialog, name + QStringLiteral("_question")); },
            [] { DialogDriver::pressEscape(); });
        showConfirm(c.message, nullptr, nullptr, nullptr);
        ASSERT_FALSE(question.ink.isEmpty()) << c.name;
        EXPECT_LT(question.ink.bottom(), question.fittedHeight) << c.name << ": question cut";
    }
}

// The confirmation's buttons: Cancel at 10, the third button at 175, OK at 260, one row; with
// the check box above them OK (and Cancel) sit 37 lower.
TEST_F(AlertsTest, TheConfirmationsRenderTheirButtonsInARow)
{
    DialogDriver driver(*app);
    Snapshot shot;
    Rect cancel;
    Rect third;
    Rect ok;
    answer(
        driver,
        [&](CDialog& dialog) {
            shot.take(dialog, QStringLiteral("confirm"));
            cancel = frameOf(*buttonWith(dialog, kCancelCommand));
            third = frameOf(*buttonWith(dialog, kThirdButtonCommand));
            ok = frameOf(*buttonWith(dialog, kOkCommand));
        },
        [] { DialogDriver::pressEscape(); });
    EXPECT_EQ(showConfirm(u"Go on?", u"Later", nullptr, nullptr), kCancelCommand);
    const QImage& picture = shot.picture;
    const std::string& dump = shot.dump;
    ASSERT_FALSE(picture.isNull());
    // x = 130 lies in the gap between Cancel, which ends at 90, and the third button, which starts
    // at 175, so the sample is plain background.
    const QRgb face = picture.pixel(130, ok.top + 14);
    EXPECT_EQ(toQRect(cancel), QRect(10, ok.top, 80, 28));
    EXPECT_EQ(toQRect(third), QRect(175, ok.top, 80, 28));
    EXPECT_EQ(toQRect(ok), QRect(260, picture.height() - 40, 80, 28));
    expectDrawnAt(picture, cancel, face, "Cancel");
    expectDrawnAt(picture, third, face, "third");
    expectDrawnAt(picture, ok, face, "OK");
    EXPECT_NE(dump.find("text=\"Later\" command=102"), std::string::npos) << dump;

    QImage withBox;
    Rect box;
    // This step fills ok and cancel again for the second dialog, so checks on the first one's
    // buttons have to stay above this point.
    answer(
        driver,
        [&](CDialog& dialog) {
            withBox = test::saveWindowPicture(dialog, QStringLiteral("confirm_check_box"));
            box = frameOf(*findIn<C3DCheckBox>(dialog));
            ok = frameOf(*buttonWith(dialog, kOkCommand));
            cancel = frameOf(*buttonWith(dialog, kCancelCommand));
        },
        [] { DialogDriver::pressReturn(); });
    EXPECT_TRUE(alertWithCheckBox(
        u"Remember?", nullptr, nullptr, u"Always", [](bool) {}, 0));
    ASSERT_FALSE(withBox.isNull());
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(ok.top, box.top + 37);
    EXPECT_EQ(cancel.top, ok.top);
    expectDrawnAt(withBox, ok, face, "OK under the check box");
    // No margin is added around the box here; the checks ask just that something is drawn and that
    // it starts near the left edge of its frame.
    const QRect boxInk = test::inkBounds(withBox, toQRect(box), face);
    EXPECT_FALSE(boxInk.isEmpty()) << "the check box is drawn";
    EXPECT_NEAR(boxInk.left(), 10, 3);
}

// The dialog asking for two values, 350 wide, with its second value hidden: the screen and the
// view tree show asterisks, never the secret.
TEST_F(AlertsTest, TheTwoValueDialogRendersItsFieldsAndHidesThePassword)
{
    DialogDriver driver(*app);
    Snapshot shot;
    Rect firstValue;
    Rect secondValue;
    Rect ok;
    Rect cancel;
    Ask2Template windowTemplate(kAskSecondHidden);
    answer(
        driver,
        [&](CDialog& dialog) {
            shot.take(dialog, QStringLiteral("ask_two_values"));
            // The views are reached through the template's dialog, and inside the step, while
            // askTwoValues has the dialog on screen. The frames are copied out as plain values so
            // the checks below need no live view.
            firstValue = frameOf(*windowTemplate.dialog->firstValue);
            secondValue = frameOf(*windowTemplate.dialog->secondValue);
            ok = frameOf(*windowTemplate.dialog->okButton);
            cancel = frameOf(*windowTemplate.dialog->cancelButton);
        },
        [] { DialogDriver::pressEscape(); });
    UString name("alice");
    UString secret("s3cr3t");
    EXPECT_FALSE(
        askTwoValues(windowTemplate, UString("User"), name, UString("Password"), secret, nullptr, nullptr));
    const QImage& picture = shot.picture;
    const std::string& dump = shot.dump;
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 350);
    EXPECT_EQ(toQRect(ok), QRect(260, picture.height() - 35, 80, 28));
    EXPECT_EQ(toQRect(cancel), QRect(10, picture.height() - 35, 80, 28));
    EXPECT_EQ(secondValue.left, firstValue.left);
    // Fitted to one-line prompts, the 145-high window changes by what each prompt leaves unused
    // or needs: a line with the editor's margins above and below it (4 pixels each); the second
    // prompt still sits between the two values.
    EXPECT_LE(picture.height(), 145 + 2 * 8);
    EXPECT_GE(secondValue.top - firstValue.bottom, 14);
    const QRgb face = picture.pixel(130, ok.top + 14);
    expectDrawnAt(picture, ok, face, "OK");
    // The background is sampled inside the field, near its top edge, and not from the window,
    // because a field may be filled with another colour; measured against the window's colour,
    // even an empty field could count as ink.
    EXPECT_FALSE(
        test::inkBounds(picture, toQRect(firstValue), picture.pixel(firstValue.left + 60, firstValue.top + 1))
            .isEmpty());
    // Here the sample comes from the field's right end, away from the asterisks at its left.
    const QRect stars = test::inkBounds(picture, toQRect(secondValue),
                                        picture.pixel(secondValue.right - 5, secondValue.top + 1));
    EXPECT_FALSE(stars.isEmpty()) << "the asterisks";
    EXPECT_LT(stars.width(), 80) << "six asterisks, not a line of text";
    EXPECT_NE(dumpLine(dump, "CPasswordField").find("text=\"******\""), std::string::npos) << dump;
    // Searches the whole dump and not just the password field's line, so the value must not turn
    // up in any other view either.
    EXPECT_EQ(dump.find("s3cr3t"), std::string::npos) << "the secret is never shown";
    EXPECT_NE(dump.find("text=\"alice\""), std::string::npos) << dump;
}

TEST_F(AlertsTest, AnAlertFromAWorkerThreadIsDeferredAndCutTo255Bytes)
{
    const std::string message(400, 'w');
    std::thread worker([&] { showAlert(UString(message.c_str())); });
    // Joining first proves two things: the worker's call returns without waiting for the main
    // thread, and an alert found afterwards was shown by the event loop below and not by the
    // worker.
    worker.join();
    EXPECT_TRUE(alerts.empty()) << "nothing is shown on the worker's call";
    // The deferred alert may not be the first event waiting, so up to five are processed; the loop
    // stops as soon as the alert is recorded, and the size check fails if it did not come.
    for (int i = 0; i < 5 && alerts.empty(); ++i)
        app->ProcessOneEvent();
    ASSERT_EQ(alerts.size(), 1U);
    EXPECT_EQ(alerts[0], std::string(255, 'w'));
}

TEST_F(AlertsTest, ConfirmAnswersTheCommandOfTheButtonPressed)
{
    struct Case {
        std::function<void()> key;
        std::int32_t expected;
    };
    const std::vector<Case> cases{
        {[] { DialogDriver::pressReturn(); }, kOkCommand},
        {[] { DialogDriver::pressEscape(); }, kCancelCommand},
        {[] { DialogDriver::press(Qt::Key_L, Qt::ControlModifier, QStringLiteral("\x0c")); },
         kThirdButtonCommand},
    };
    for (const Case& c : cases) {
        DialogDriver driver(*app);
        Rect cancel;
        Rect third;
        Rect ok;
        answer(
            driver,
            [&](CDialog& dialog) {
                cancel = frameOf(*buttonWith(dialog, kCancelCommand));
                third = frameOf(*buttonWith(dialog, kThirdButtonCommand));
                ok = frameOf(*buttonWith(dialog, kOkCommand));
                EXPECT_EQ(buttonWith(dialog, kThirdButtonCommand)->GetTitle().text(), u"Later");
            },
            c.key);
        EXPECT_EQ(showConfirm(u"Go on?", u"Later", nullptr, nullptr), c.expected);
        EXPECT_EQ(cancel.left, 10);
        EXPECT_EQ(third.left, 175);
        EXPECT_EQ(ok.left, 260);
        EXPECT_EQ(cancel.top, ok.top);
        EXPECT_EQ(third.top, ok.top);
    }
    DialogDriver driver(*app);
    // Starts with a text the button should not have, so the check for an empty title cannot pass
    // if the step did not run.
    std::u16string untitled = u"?";
    answer(
        driver,
        [&](CDialog& dialog) { untitled = buttonWith(dialog, kThirdButtonCommand)->GetTitle().text(); },
        [] { DialogDriver::pressReturn(); });
    EXPECT_EQ(showConfirm(u"Go on?", nullptr, u"Yes", u"No"), kOkCommand);
    EXPECT_EQ(untitled, u"") << "the third button has no default title";
}

TEST_F(AlertsTest, TheCheckBoxCallbackHearsOnlyAChangedState)
{
    struct Case {
        int toggles;
        std::function<void()> key;
        bool agreed;
        std::vector<bool> heard;
    };
    const std::vector<Case> cases{
        {1, [] { DialogDriver::pressEscape(); }, false, {true}},
        {2, [] { DialogDriver::pressReturn(); }, true, {}},
        {0, [] { DialogDriver::pressReturn(); }, true, {}},
    };
    for (const Case& c : cases) {
        DialogDriver driver(*app);
        std::vector<bool> heard;
        Rect ok;
        Rect box;
        answer(
            driver,
            [&](CDialog& dialog) {
                C3DCheckBox* checkBox = findIn<C3DCheckBox>(dialog);
                ASSERT_NE(checkBox, nullptr);
                for (int i = 0; i < c.toggles; ++i)
                    checkBox->DoCommand();
                ok = frameOf(*buttonWith(dialog, kOkCommand));
                box = frameOf(*checkBox);
            },
            c.key);
        EXPECT_EQ(
            alertWithCheckBox(
                u"Remember?", nullptr, nullptr, u"Always", [&](bool state) { heard.push_back(state); }, 0),
            c.agreed);
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(ok.top, box.top + 37) << "OK sits 37 below the check box";
    }
    DialogDriver driver(*app);
    // Starts as true for the same reason as the title above: the step itself must find that there
    // is no check box.
    bool hasBox = true;
    answer(
        driver, [&](CDialog& dialog) { hasBox = findIn<C3DCheckBox>(dialog) != nullptr; },
        [] { DialogDriver::pressReturn(); });
    EXPECT_TRUE(alertWithCheckBox(u"Plain", nullptr, nullptr, nullptr, {}, 0));
    EXPECT_FALSE(hasBox) << "no callback, no check box";
}

TEST_F(AlertsTest, AskTwoValuesChecksItsFieldsAndReturnsThemOnlyOnOk)
{
    Ask2Template cancelled;
    UString first("name");
    UString second("secret");
    DialogDriver driver(*app);
    Rect interior;
    answer(
        driver, [&](CDialog& dialog) { interior = interiorOf(dialog); }, [] { DialogDriver::pressEscape(); });
    EXPECT_FALSE(
        askTwoValues(cancelled, UString("User"), first, UString("Password"), second, nullptr, nullptr));
    // Escape must leave the caller's strings as they were passed in; they are written back when
    // the dialog is accepted.
    EXPECT_EQ(first.text(), u"name");
    EXPECT_EQ(second.text(), u"secret");
    EXPECT_EQ(interior.width(), 350);

    Ask2Template twice(kAskNewPasswordTwice | kAskFirstHidden | kAskSecondHidden);
    UString a("");
    UString b("");
    // Four steps answer one call, in the order queued: Return on empty fields is refused with a
    // message, two different values bring up the mismatch alert, Return closes that alert, and
    // equal values are accepted. Leaving one out would send each later key to the wrong dialog.
    answer(driver, {}, [] { DialogDriver::pressReturn(); }); // both empty: the field's own check
    answer(driver, {}, [&] {
        twice.dialog->firstValue->SetTextUString(UString("abc1"));
        twice.dialog->secondValue->SetTextUString(UString("abc2"));
        DialogDriver::pressReturn();
    });
    answer(driver, {}, [&] { DialogDriver::pressReturn(); }); // dismisses the mismatch alert
    answer(driver, {}, [&] {
        // Confirms that kAskFirstHidden makes the first value a password field as well.
        EXPECT_NE(dynamic_cast<CPasswordField*>(twice.dialog->firstValue), nullptr);
        twice.dialog->secondValue->SetTextUString(UString("abc1"));
        DialogDriver::pressReturn();
    });
    EXPECT_TRUE(askTwoValues(twice, UString("New password"), a, UString("Again"), b, u"Set", nullptr));
    EXPECT_EQ(a.text(), u"abc1");
    EXPECT_EQ(b.text(), u"abc1");
    // One entry, from the required field check. The mismatch is shown as an alert dialog, closed
    // by the third step, and does not add to messages.
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0], "This is a required field and cannot be left empty.");
}

// The field's error in a real message box over the question: showing the box leaves the question
// open, a close asked while the box is up (the window's close box) is refused rather than checking
// the fields again, and OK on the box returns to the question with the focus on the field. A check
// that runs again from inside the first would show the error again from inside its box, without end.
TEST_F(AlertsTest, TheFieldsErrorShowsOnceAndTheQuestionStaysOpenBehindIt)
{
    int showing = 0;
    // Replaces the message hook with one that opens the real box. showing is above 0 just while
    // that box is up, so a second call arriving then is a repeat from inside it; answering it at
    // once ends the nesting and turns an endless loop into a plain test failure.
    setMessageBoxHook([&](std::string_view message, std::string_view title, std::uint32_t style) {
        messages.emplace_back(message);
        if (showing > 0) {
            ADD_FAILURE() << "the error showed again from inside its own box";
            return kAnswerOk;
        }
        ++showing;
        const int answer = askMessageBox(std::string(message), std::string(title), style);
        --showing;
        return answer;
    });
    Ask2Template ask(kAskSecondHidden);
    DialogDriver driver(*app);
    bool openBehindBox = false;
    bool questionInFront = false;
    bool fieldFocused = false;
    answer(driver, {}, [] { DialogDriver::pressReturn(); }); // OK with the password empty
    // Queued directly and not through answer(), because the window to act on is a Qt message box
    // and not a CDialog, and it is closed by clicking its button instead of pressing a key.
    driver.then([&] {
        QMessageBox* box = DialogDriver::shownMessageBox();
        ASSERT_NE(box, nullptr) << "the error shows in a message box";
        EXPECT_TRUE(ask.dialog->canvas()->isVisible()) << "showing the box left the question open";
        ask.dialog->canvas()->close();
        // Read after close() and before the box is dismissed: still visible means the close was
        // refused.
        openBehindBox = ask.dialog->canvas()->isVisible();
        box->button(QMessageBox::Ok)->click();
    });
    driver.then([&] {
        questionInFront = DialogDriver::targetDialog() == ask.dialog;
        // focusWidget() asks the question's own window which child holds its focus, so the result
        // does not depend on that window being the active one on the desktop.
        fieldFocused = ask.dialog->canvas()->focusWidget() == ask.dialog->secondValue->NativeChild();
        DialogDriver::pressEscape();
    });
    UString name("alice");
    UString secret("");
    EXPECT_FALSE(askTwoValues(ask, UString("User"), name, UString("Password"), secret, nullptr, nullptr));
    // The hook records a message before it looks for nesting, so a repeated error would also show
    // up here as a second entry.
    EXPECT_EQ(messages, std::vector<std::string>{"This is a required field and cannot be left empty."});
    EXPECT_TRUE(openBehindBox) << "the close asked while the error showed was refused";
    EXPECT_TRUE(questionInFront);
    EXPECT_TRUE(fieldFocused) << "the focus is back on the field";
}

TEST_F(AlertsTest, InServiceModeEveryEntryWritesOneLineAndDeclines)
{
    std::vector<std::string> lines;
    std::mutex mutex;
    setLogLineHook([&](std::string_view line, bool) {
        // The lock keeps the list whole should a line be logged from another thread.
        const std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    setServiceMode(true);
    showAlert(UString("alert text"));
    // 0 is not OK's command, which is 100, so a caller that compares with kOkCommand takes it as a
    // refusal.
    EXPECT_EQ(showConfirm(u"confirm text", nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(alertWithCheckBox(
        u"check text", nullptr, nullptr, u"box", [](bool) {}, 1));
    Ask2Template ask;
    UString first("kept");
    UString second;
    EXPECT_FALSE(
        askTwoValues(ask, UString("prompt text"), first, UString("second"), second, nullptr, nullptr));
    EXPECT_EQ(first.text(), u"kept");
    // One line for each call, in call order. For the two value dialog just the first prompt is
    // written; neither the second prompt nor the values appear in the log.
    EXPECT_EQ(lines, (std::vector<std::string>{"alert text", "confirm text", "check text", "prompt text"}));
}

} // namespace
} // namespace pelrano
