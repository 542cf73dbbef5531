/*
 * Shows a menu choice in a pane and opens that menu on a click, or offers a QComboBox instead when
 * the menu is too long for the main window. A click runs through HandleClick to openPopupFromPane,
 * which tries ShowCombo first and tracks the menu otherwise. Either way a choice ends in the
 * menu's SelectItem, whose notice reaches DependencyChanged, then ItemChosen and the dependents.
 * The menu therefore holds the one current item, and the list is a copy refilled from it. The
 * derived classes add fonts, text and arrow positions, keyboard handling and the bevelled look.
 */
#include "framework/controls/c_popup_pane.h"

#include <algorithm>
#include <functional>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>

#include "core/errors/c_exception.h"
#include "framework/drawing/drawing_context.h"
#include "framework/drawing/drawing_text.h"
#include "framework/loop/event_record.h"
#include "framework/loop/virtual_keys.h"
#include "framework/views/c_depth_border.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/display_scale.h"
#include "framework/windows/window_canvas.h"
#include "framework/windows/window_object.h"

namespace pelrano {
namespace {

constexpr std::int32_t kComboMinWidth = 60;
constexpr std::int32_t kComboHeight = 100;
constexpr std::int32_t kScreenMargin = 50;
constexpr std::uint8_t kGreyPattern = 0;
constexpr ColourValue kLightGrey = makeRGB(192, 192, 192);

// The drop-down list of a popup pane: it refills itself from the menu whenever it takes the
// keyboard focus and tells the pane when its list closes up.
class PopupComboBox : public QComboBox {
public:
    // Both callbacks are called without a test, so neither may be empty: calling an empty
    // std::function throws.
    PopupComboBox(QWidget* parent, std::function<void()> refill, std::function<void()> closedUp)
        : QComboBox(parent), m_refill(std::move(refill)), m_closedUp(std::move(closedUp))
    {
    }
    void hidePopup() override
    {
        // The base closes the list first, so the callback may hide the box and schedule its
        // deletion without cutting into a close-up still under way.
        QComboBox::hidePopup();
        m_closedUp();
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        // Refilling comes before the base handles the focus, so the focused box already carries
        // the menu's present texts and choice.
        m_refill();
        QComboBox::focusInEvent(event);
    }

private:
    std::function<void()> m_refill;
    std::function<void()> m_closedUp;
};

} // namespace

// CPopupPane

ClassId CPopupPane::classId()
{
    // The id is registered on the first call and kept, so every later call returns the same value.
    static const ClassId id = registerClassId();
    return id;
}

CPopupPane::CPopupPane()
{
    SetAcceptsClicks(true);
}

CPopupPane::~CPopupPane()
{
    // The QPointer turns null if the canvas, the list's Qt parent, has already deleted it;
    // deleting null does nothing. The list goes here, before the menu member is destroyed.
    delete m_comboBox.data();
}

// Answers with this pane when the id names this class or one the base classes accept. The cast
// only restores the type of the same object, and a null answer stays null.
CPopupPane* CPopupPane::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CPopupPane*>(CPane::IsA(id));
}

void CPopupPane::initPopupPane(std::int16_t menuId, bool checksChoice, bool multipleChoice, CView* enclosure,
                               CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                               std::int32_t left, std::int32_t top, SizingMode hSizing, SizingMode vSizing,
                               bool marksWhileOpen)
{
    Init(enclosure, nextHandler, width, height, left, top, hSizing, vSizing);
    MakePopupMenu(menuId, checksChoice, multipleChoice, marksWhileOpen);
}

void CPopupPane::MakePopupMenu(std::int16_t menuId, bool checksChoice, bool multipleChoice,
                               bool marksWhileOpen)
{
    m_menu = std::make_unique<CPopupMenu>(menuId, this, checksChoice, multipleChoice, marksWhileOpen);
}

// An empty pointer leaves the pane without a menu, and clicks then open nothing. A list already on
// show keeps its old texts until its next refill, which comes with the keyboard focus.
void CPopupPane::SetPopupMenu(std::unique_ptr<CPopupMenu> menu)
{
    m_menu = std::move(menu);
}

void CPopupPane::DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info)
{
    // Only the choice notice of the pane's own menu is taken here, and info must then point to a
    // 16-bit item number. ItemChosen runs before the dependents hear of it, so the pane has
    // reacted by the time they look at it.
    if (provider != nullptr && provider == m_menu.get() && reason == kPopupChoice) {
        ItemChosen(*static_cast<const std::uint16_t*>(info));
        NotifyDependents(kPopupChoice, info);
        return;
    }
    CBureaucrat::DependencyChanged(provider, reason, info);
}

// Goes through the virtual HandleClick with a zeroed event and position, so a derived pane's click
// handling applies to the keyboard as well.
void CPopupPane::PressFromKeyboard()
{
    const EventRecord event{};
    HandleClick(event, 0, 0, 0, 0);
}

void CPopupPane::ItemChosen(std::int32_t)
{
}

void CPopupPane::GetPopupPoint(std::int32_t& h, std::int32_t& v)
{
    // The conversion works on rectangles, so the point travels as one of 1 by 1, and its top left
    // corner is the answer. Both arguments are overwritten: frame coordinates go in, screen
    // coordinates come out.
    const Rect point{h, v, h + 1, v + 1};
    Rect screen;
    ToGlobalRect(point, screen);
    h = screen.left;
    v = screen.top;
}

// Creates the list if the menu calls for one. Drawing calls this with focus false and a click with
// focus true. A list that exists already gives true at once, without a refill or a change of
// focus.
bool CPopupPane::ShowCombo(bool focus)
{
    if (m_comboBox != nullptr)
        return true;
    if (IsPrinting() || m_menu == nullptr)
        return false;
    // The line height below is measured in the prepared context, so it follows the pane's own
    // font.
    Prepare();
    DrawingContext* context = drawingState().context;
    const QWidget* frameWindow = mainFrameWindow();
    if (context == nullptr || frameWindow == nullptr)
        return false;
    const std::int32_t lineHeight = context->textExtent(QStringLiteral("Jj")).height();
    Rect frame;
    GetFrame(frame);
    // With a line height of 16 and a client height of 600 the limit is 550: 34 items take 544 and
    // stay a menu, 35 take 560 and become a list.
    const bool tooLong =
        m_menu->GetItemCount() * lineHeight > frameWindow->contentsRect().height() - kScreenMargin;
    // A pane narrower than 60 gets its list on a click but not from drawing. A pane 40 wide thus
    // looks normal until clicked, then shows a list 60 wide that goes again when it closes up.
    if (!tooLong || (frame.width() < kComboMinWidth && !focus))
        return false;
    WindowCanvas* canvas = this->canvas();
    if (canvas == nullptr)
        return false;
    auto* combo = new PopupComboBox(
        canvas, [this] { fillComboFromMenu(); }, [this] { DropComboWhenNarrow(); });
    failIfNull(combo);
    // Has to be set before anything fills the list, because fillComboFromMenu works through this
    // member and returns at once while it is null.
    m_comboBox = combo;
    Rect place{frame.left, frame.top, frame.left + std::max(frame.width(), kComboMinWidth),
               frame.top + kComboHeight};
    // The box is a child of the canvas, so its place must be in window coordinates, not in those
    // of the pane's frame.
    FrameToWindowRect(place);
    combo->setGeometry(place.toQRect());
    combo->setFont(context->qfont());
    // activated is sent for a choice made by the user, not for setCurrentIndex, so refilling or
    // restoring the selection does not come back as a choice.
    QObject::connect(combo, &QComboBox::activated, combo,
                     [this](int position) { comboChoiceConfirmed(position); });
    combo->show();
    if (focus) {
        combo->setFocus();
        // Taking the focus refills the list too, but Qt delivers that event only once the window
        // is active. Filling here makes sure that the list drops down with its items.
        fillComboFromMenu();
        combo->showPopup();
    } else {
        fillComboFromMenu();
    }
    return true;
}

void CPopupPane::fillComboFromMenu()
{
    if (m_comboBox == nullptr || m_menu == nullptr)
        return;
    // The menus are brought up to date first, so the list copies their present texts and choice.
    if (CBartender* bartender = CBartender::instance())
        bartender->UpdateMenus();
    // Clearing and adding items changes the current index; the blocker keeps those signals from
    // going out as if something had been chosen.
    const QSignalBlocker quiet(m_comboBox.data());
    m_comboBox->clear();
    // Menu items count from 1 and list positions from 0: item 3 lands at position 2.
    for (std::int32_t item = 1; item <= m_menu->GetItemCount(); ++item) {
        std::string text;
        m_menu->GetItemText(item, text);
        m_comboBox->addItem(QString::fromStdString(text));
    }
    const std::int32_t current = m_menu->GetCurrentItem();
    if (current > 0)
        m_comboBox->setCurrentIndex(current - 1);
}

void CPopupPane::comboChoiceConfirmed(int position)
{
    if (m_menu == nullptr || position < 0)
        return;
    const QWidget* menu = m_menu->GetMenuHandle();
    // The position is checked against the menu's actions as they are now, not as they were when
    // the list was filled; one past the end counts as a refused choice.
    const QAction* action =
        menu != nullptr && position < menu->actions().size() ? menu->actions()[position] : nullptr;
    if (action == nullptr || !action->isEnabled()) {
        const std::int32_t current = m_menu->GetCurrentItem();
        // The box already shows the refused entry, so its selection goes back to the menu's
        // current item. With no current item, 0 becomes -1, which Qt takes as no selection.
        m_comboBox->setCurrentIndex(current - 1);
        return;
    }
    // The choice is made in the menu rather than here, so it reaches ItemChosen and the dependents
    // by the same notice as a choice from the open menu.
    m_menu->SelectItem(position + 1, 0, true);
}

void CPopupPane::DropComboWhenNarrow()
{
    Rect frame;
    GetFrame(frame);
    if (m_comboBox != nullptr && frame.width() < kComboMinWidth) {
        // The list calls this from inside its own close-up: it goes once that has returned.
        // Hiding the list closes it up again, which calls this again: the pane forgets the
        // list before it hides it.
        QComboBox* const combo = m_comboBox.data();
        m_comboBox = nullptr;
        combo->hide();
        combo->deleteLater();
    }
}

void CPopupPane::Draw(const Rect&)
{
    if (ShowCombo(false))
        m_comboBox->update();
}

void CPopupPane::Activate()
{
    // Read before the base call changes the state, so a repeated activation causes no redraw.
    const bool wasActive = IsActive();
    CPane::Activate();
    if (!wasActive)
        Refresh();
}

void CPopupPane::Deactivate()
{
    const bool wasActive = IsActive();
    CPane::Deactivate();
    if (wasActive && IsShownOnScreen())
        Refresh();
}

void CPopupPane::openPopupFromPane(std::int32_t h, std::int32_t v)
{
    // The list takes precedence: if ShowCombo has put it up, the menu must not open over it.
    if (ShowCombo(true) || m_menu == nullptr)
        return;
    Prepare();
    if (DrawingContext* context = drawingState().context)
        m_menu->SetFont(context->qfont());
    std::int32_t screenH = h - 1;
    std::int32_t screenV = v - 1;
    GetPopupPoint(screenH, screenV);
    m_menu->TrackPopup(screenH, screenV, GetPopupCommand());
}

// CStdPopupPane

ClassId CStdPopupPane::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CStdPopupPane::CStdPopupPane() = default;
CStdPopupPane::~CStdPopupPane() = default;

CStdPopupPane* CStdPopupPane::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CStdPopupPane*>(CPopupPane::IsA(id));
}

void CStdPopupPane::initStdPopupPane(std::int16_t menuId, CView* enclosure, CBureaucrat* nextHandler,
                                     std::int32_t width, std::int32_t height, std::int32_t left,
                                     std::int32_t top, bool checksChoice, bool multipleChoice,
                                     bool marksWhileOpen)
{
    // The pane must have its frame first, since the positions worked out below are derived from
    // it.
    initPopupPane(menuId, checksChoice, multipleChoice, enclosure, nextHandler, width, height, left, top,
                  SizingMode::fixed, SizingMode::fixed, marksWhileOpen);
    CalcArrowPos();
    CalcTextPos();
}

void CStdPopupPane::CalcArrowPos()
{
    Rect frame;
    GetFrame(frame);
    // Measured from the frame's corner: a frame of 120 by 20 puts the arrow at 99 across and 7
    // down.
    m_arrowPosition = {frame.width() - 21, (frame.height() - 6) / 2};
}

void CStdPopupPane::CalcTextPos()
{
    m_textPosition = {0, 0};
}

void CStdPopupPane::AroundOpening(bool)
{
}

void CStdPopupPane::Relayout()
{
    const bool active = IsActive();
    if (active)
        Refresh();
    CalcArrowPos();
    CalcTextPos();
    if (active)
        Refresh();
}

void CStdPopupPane::SetFont(std::int16_t number, std::int16_t size)
{
    m_fontNumber = number;
    m_fontSize = size;
    Relayout();
    Prepare();
    if (DrawingContext* context = drawingState().context; context != nullptr && GetPopupMenu() != nullptr)
        GetPopupMenu()->SetFont(context->qfont());
}

void CStdPopupPane::HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    // A call without an event record counts as having no modifier keys down.
    const bool plain = event == nullptr || (event->modifiers & (kShiftKey | kControlKey | kAltKey)) == 0;
    if (plain && keyCode == kVkSpace) {
        PressFromKeyboard();
        return;
    }
    CPopupMenu* menu = GetPopupMenu();
    if (plain && (keyCode == kVkDown || keyCode == kVkUp) && menu != nullptr) {
        const std::int32_t item = menu->GetCurrentItem() + (keyCode == kVkDown ? 1 : -1);
        // A step past either end changes nothing, yet the key is used up. With no current item
        // (0), Down chooses item 1 and Up gives -1, which is ignored.
        if (item >= 1 && item <= menu->GetItemCount()) {
            menu->SelectItem(item, 0, true);
            Refresh();
        }
        return;
    }
    CPopupPane::HandleKeyDown(character, keyCode, event);
}

bool CStdPopupPane::BecomeTarget(bool become)
{
    const bool done = CPopupPane::BecomeTarget(become);
    Refresh();
    return done;
}

void CStdPopupPane::Prepare()
{
    // Asked before the base prepares the pane, since that call can change the answer. The font is
    // then set once for each fresh preparation.
    const bool wasPrepared = isPreparedView(this);
    CPopupPane::Prepare();
    if (!wasPrepared) {
        setTextFont(m_fontNumber);
        setTextSize(m_fontSize);
    }
}

void CStdPopupPane::Draw(const Rect& area)
{
    Rect frame;
    GetFrame(frame);
    const Rect inside{frame.left + 2, frame.top + 2, frame.right - 2, frame.bottom - 2};
    setForeColor(0);
    fillRectWithPattern(inside, kGreyPattern);
    std::string text;
    if (GetPopupMenu() != nullptr)
        GetPopupMenu()->GetCurrentText(text);
    FontMetricsRecord metrics;
    getFontMetrics(metrics);
    const QString shown = QString::fromStdString(text);
    // The backing is as wide as the text and as tall as the offset plus one line. With top 10,
    // offset 2, ascent 11 and descent 3 it ends at 26, and the baseline lies at 23.
    const Rect back{frame.left + m_textPosition.h, frame.top + m_textPosition.v,
                    frame.left + m_textPosition.h + textWidth(shown.toStdU16String()),
                    frame.top + m_textPosition.v + m_textOffset + metrics.ascent + metrics.descent};
    setForeColor(kLightGrey);
    paintRect(back);
    setForeColor(0);
    moveTo(back.left, frame.top + m_textPosition.v + m_textOffset + metrics.ascent);
    drawStringAtPen(shown.toStdU16String());
    CPopupPane::Draw(area);
}

void CStdPopupPane::HandleClick(const EventRecord&, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t)
{
    // The two notices bracket the opening even when the list is used or there is no menu.
    AroundOpening(true);
    openPopupFromPane(m_textPosition.h, m_textPosition.v);
    AroundOpening(false);
}

void CStdPopupPane::ItemChosen(std::int32_t)
{
    Refresh();
}

// CBroadcastPop

ClassId CBroadcastPop::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CBroadcastPop::CBroadcastPop(std::int16_t menuId, CView* enclosure, CBureaucrat* nextHandler,
                             std::int32_t width, std::int32_t height, std::int32_t left, std::int32_t top,
                             bool checksChoice, bool multipleChoice, bool marksWhileOpen)
    : m_menuId(menuId)
{
    // The base parts are complete by now, so virtual calls made from here reach this class:
    // CalcTextPos runs BuildLook, which builds the bevel and the arrow box.
    initStdPopupPane(menuId, enclosure, nextHandler, width, height, left, top, checksChoice, multipleChoice,
                     marksWhileOpen);
    if (menuHasSubmenus(menuId, true))
        MakeHierarchical();
    if (CBartender* bartender = CBartender::instance())
        bartender->SetMenuUnchecked(menuId, true);
}

CBroadcastPop::~CBroadcastPop() = default;

CBroadcastPop* CBroadcastPop::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CBroadcastPop*>(CStdPopupPane::IsA(id));
}

void CBroadcastPop::MakeHierarchical()
{
    // The old menu must exist, and its flags are read before SetPopupMenu deletes it.
    const CPopupMenu* old = GetPopupMenu();
    auto menu = std::make_unique<CPopupMenuHier>(m_menuId, this, old->checksChoice(), old->multipleChoice(),
                                                 old->marksWhileOpen());
    SetPopupMenu(std::move(menu));
    m_isHierarchical = true;
}

void CBroadcastPop::BuildLook()
{
    const auto makeBevel = [](CPane& pane, std::int16_t corner) {
        auto border = std::make_unique<CDepthBorder>(
            pane, false, true, static_cast<std::int16_t>(scaleToDisplay(1)),
            static_cast<std::int16_t>(scaleToDisplay(-2)), static_cast<std::int16_t>(scaleToDisplay(-2)), 15);
        border->SetCornerRadius(static_cast<std::int16_t>(scaleToDisplay(corner)));
        border->SetOutlined(true);
        pane.SetBorder(std::move(border));
    };
    makeBevel(*this, 8);
    m_textPosition = {0, 0};
    Rect frame;
    GetFrame(frame);
    const std::int32_t w = scaleFromDisplay(frame.width());
    const std::int32_t h = scaleFromDisplay(frame.height());
    // Below a width of 20 there is no room for text beside the arrow, so the box fills the pane
    // and stretches with it. At 100 by 20 it is 15 by 18 at 84, 1, leaving one unit free on the
    // right, and it follows the right edge.
    if (w - 15 < 5)
        m_arrowBox = new CPane(this, this, w - 2, h - 2, 1, 1, SizingMode::stretch, SizingMode::stretch);
    else
        m_arrowBox = new CPane(this, this, 15, h - 2, w - 16, 1, SizingMode::followRight, SizingMode::fixed);
    makeBevel(*m_arrowBox, 6);
}

void CBroadcastPop::Draw(const Rect&)
{
    if (m_companionField != nullptr)
        return;
    Rect frame;
    GetFrame(frame);
    // Worked out at each drawing, so it replaces the value of CalcArrowPos. Unscaled, a frame of
    // 120 by 20 gives 105 and 2.
    m_arrowPosition = {frame.width() - scaleToDisplay(16) + scaleToDisplay(1),
                       (frame.height() - scaleToDisplay(16)) / 2};
    Prepare();
    // The list is flat, so drawing does not put one up for a menu with submenus.
    if (!m_isHierarchical && ShowCombo(false)) {
        comboBox()->update();
        return;
    }
    CPaneBorder* border = GetBorder();
    auto* bevel =
        border != nullptr ? static_cast<CDepthBorder*>(border->IsA(CDepthBorder::classId())) : nullptr;
    if (bevel != nullptr) {
        bevel->FillBackground(*this);
        // Repeated so that the arrow and text do not depend on the drawing state the border leaves
        // behind.
        Prepare();
    } else {
        setForeColor(threeDFaceColour());
        paintRect(frame);
    }
    // The arrow: a small downward triangle, 9 wide and 5 high, in the arrow box.
    setForeColor(0);
    const std::int32_t left = frame.left + m_arrowPosition.h - 1 + 3;
    const std::int32_t top = frame.top + m_arrowPosition.v + 6;
    // Each row loses one pixel on both sides: row 0 is 9 wide, row 4 just 1.
    for (std::int32_t row = 0; row < 5; ++row)
        paintRect({left + row, top + row, left + 9 - row, top + row + 1});
    DrawItemText();
    if (currentCommandTarget() == this) {
        Prepare();
        frameFocus(frame, 2);
    }
}

// Relies on the arrow position that Draw has just set. The font is set explicitly here, which is
// how a change by SetFont takes effect.
void CBroadcastPop::DrawItemText()
{
    Prepare();
    setForeColor(IsActive() ? 0 : threeDFaceColour());
    setTextFont(m_fontNumber);
    setTextSize(m_fontSize);
    Rect frame;
    GetFrame(frame);
    const std::int32_t start = frame.left + scaleToDisplay(6) + m_textPosition.h;
    const std::int32_t limit = frame.right - scaleToDisplay(20);
    if (start >= limit)
        return;
    FontMetricsRecord metrics;
    getFontMetrics(metrics);
    std::string text;
    GetItemText(text);
    std::u16string shown = QString::fromStdString(text).toStdU16String();
    // The text may run up to one pixel before the arrow position. In an unscaled frame 120 wide it
    // starts at 6 and the arrow stands at 105, which leaves 98 for it.
    truncateToWidth(shown, frame.left + m_arrowPosition.h - 1 - start);
    moveTo(start, frame.top + m_textOffset + metrics.ascent + 2);
    drawStringAtPen(shown);
}

void CBroadcastPop::GetItemText(std::string& text) const
{
    text.clear();
    if (const CPopupMenu* menu = GetPopupMenu())
        menu->GetCurrentText(text);
    // Without a tab, find gives npos and the whole text stays; "Open\tCtrl+O" becomes "Open".
    text = text.substr(0, text.find('\t'));
}

void CBroadcastPop::GetItemTextString(std::string& text) const
{
    GetItemText(text);
}

// The bevel gets its face colour before the base call, because that call may ask for the redraw
// that uses it. Another kind of border, or none, is left alone.
void CBroadcastPop::Activate()
{
    if (auto* bevel = GetBorder() != nullptr
                          ? static_cast<CDepthBorder*>(GetBorder()->IsA(CDepthBorder::classId()))
                          : nullptr)
        bevel->SetFaceColor(threeDFaceColour());
    CStdPopupPane::Activate();
}

void CBroadcastPop::Deactivate()
{
    if (auto* bevel = GetBorder() != nullptr
                          ? static_cast<CDepthBorder*>(GetBorder()->IsA(CDepthBorder::classId()))
                          : nullptr)
        bevel->SetFaceColor(lightenOrDarken(threeDFaceColour(), true));
    CStdPopupPane::Deactivate();
}

void CBroadcastPop::HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v,
                                std::uint32_t modifiers, std::uint32_t when)
{
    Prepare();
    CStdPopupPane::HandleClick(event, h, v, modifiers, when);
}

void CBroadcastPop::AddEnvirons(std::unique_ptr<CEnvirons> environment)
{
    if (m_companionField != nullptr)
        m_companionField->AddEnvirons(std::move(environment));
    else
        CPane::AddEnvirons(std::move(environment));
}

// Does not call the base version, whose Relayout would run BuildLook and make another arrow box.
// No redraw is requested here; the new font shows at the next one.
void CBroadcastPop::SetFont(std::int16_t number, std::int16_t size)
{
    m_fontNumber = number;
    m_fontSize = size;
    CalcArrowPos();
}

} // namespace pelrano
