#include "app/status/status_page.h"

#include <QObject>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <optional>
#include <string>

#include "app/dnssd_help.h"
#include "app/rounded_panel.h"
#include "app/window_settings.h"
#include "core/bytes/data_buffer.h"
#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/drawing/image_object.h"
#include "framework/text/c_edit_text.h"
#include "framework/text/rich_text_format.h"
#include "framework/views/c_pane_border.h"
#include "framework/views/c_progress_bar_pane.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_window.h"
#include "net/sockets/dnssd_binding.h"

namespace pelrano {

namespace {

constexpr std::int16_t kArialFont = 3;
constexpr std::int16_t kBoldStyle = 1;
constexpr std::int32_t kRowHeight = 20;
constexpr std::int32_t kRowGap = 5;
constexpr std::int32_t kLabelWidth = 130;
constexpr std::int32_t kValueWidth = 100;
constexpr std::int32_t kNewsHeight = 65;
constexpr std::int32_t kNewsMargin = 13;
constexpr std::int32_t kNewsBottomGap = 10;

CTextPane* makeLabel(CView* enclosure, CBureaucrat* next, std::int32_t width, std::int32_t h, std::int32_t v,
                     const UString& text, std::uint8_t style, ColourValue colour)
{
    auto* pane =
        new CTextPane(enclosure, next, width, kRowHeight, h, v, SizingMode::fixed, SizingMode::fixed);
    if (!text.isEmpty())
        pane->SetText(text);
    pane->SetFontSize(13);
    pane->SetFont(kArialFont);
    pane->SetStyle(style);
    pane->SetColorValue(colour);
    return pane;
}

void buildServerPanel(StatusPagePanes& out, CBureaucrat* next, TranslatedTexts& texts)
{
    CView* panel = out.serverStatusPanel;
    const std::int32_t valueLeft = 1 + kLabelWidth;
    std::int32_t top = kRowGap;
    texts.text(*makeLabel(panel, next, kLabelWidth, 1, top, UString(), 0, kStatusGrey), "SERVER_STATUS");
    out.serverStatusText =
        makeLabel(panel, next, kValueWidth, valueLeft, top, UString(), kBoldStyle, kStatusGrey);
    top += kRowHeight + kRowGap;
    texts.text(*makeLabel(panel, next, kLabelWidth, 1, top, UString(), 0, kStatusGrey), "SERVER_ADDRESS");
    out.serverAddressText =
        makeLabel(panel, next, kValueWidth, valueLeft, top, UString(), kBoldStyle, kStatusGrey);
    top += kRowHeight + kRowGap;
    texts.text(*makeLabel(panel, next, kLabelWidth, 1, top, UString(), 0, kStatusGrey), "SERVER_PORT",
               "SERVER_ADDRESS");
    out.serverPortText =
        makeLabel(panel, next, kValueWidth, valueLeft, top, UString(), kBoldStyle, kStatusGrey);
}

void buildNewsPanel(StatusPagePanes& out, CPane& page, CBureaucrat* next)
{
    Rect pageFrame;
    page.GetFrame(pageFrame);
    const std::int32_t width = pageFrame.width() - 2 * kNewsMargin;
    const std::int32_t top = pageFrame.height() - kNewsBottomGap - kNewsHeight;
    out.newsPanel = new RoundedPanel(&page, next, width, kNewsHeight, kNewsMargin, top);
    auto* title = new CTextPane(out.newsPanel, next, width - 10, kRowHeight, 1, 0, SizingMode::fixed,
                                SizingMode::fixed);
    title->SetTextC("Orvandelle news via Twitter");
    title->SetFont(kArialFont);
    title->SetFontSize(12);
    title->SetColorValue(makeRGB(160, 160, 160));

    constexpr std::int32_t kFieldLeft = 45;
    constexpr std::int32_t kFieldTop = 17;
    auto* field =
        new TwitterField(out.newsPanel, next, width - kFieldLeft, kNewsHeight - 16, kFieldLeft, kFieldTop,
                         SizingMode::stretch, SizingMode::stretch, -1, false, false, false);
    out.newsField = field;
    field->SetFontSize(13);
    field->SetFontNumber(2);
    field->SetFontStyle(0);
    field->SetTextModes(false, false, false);
    field->SetAcceptsClicks(true);
    field->SetSelection(0, 0, false);
    const char16_t kLoading[] = u"Loading news...";
    field->SetText(kLoading, static_cast<std::int32_t>(std::char_traits<char16_t>::length(kLoading)));
    // The news colour is the control's own text colour, so every text set later keeps it.
    if (QTextEdit* edit = field->TextEdit()) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, QColor(36, 148, 185));
        edit->setPalette(palette);
    }
    TextStyleRecord colour;
    colour.colour = makeRGB(36, 148, 185);
    field->ApplyStyle(kRichColour, colour, kStyleAllText, true, 0);

    auto* icon = new TwitterIcon(out.newsPanel, next, 26, 26, 7, 24);
    icon->SetPictureResource(2041);
    auto border = std::make_unique<CPaneBorder>(0xF);
    border->SetPenSize(2, 2);
    border->SetColorRGB(160, 160, 160);
    border->SetMargin(Rect{-3, -3, 3, 3});
    icon->SetBorder(std::move(border));
    field->ChangeSize(Rect{0, 0, 0, 0}, false);
}

} // namespace

StatusPagePanes buildStatusPage(CPane& page, CBureaucrat* next, const SideColumn& sides,
                                TranslatedTexts& texts)
{
    StatusPagePanes out;
    constexpr std::int32_t kIconSize = 128;
    out.appIcon = new AppIcon(&page, next, kIconSize, kIconSize, sides.left, sides.contactBottom + 3,
                              DocumentCommands::kBannerLinkCommand);
    out.appIcon->SetPictureResource(0);

    constexpr std::int32_t kButtonLeft = 10;
    constexpr std::int32_t kButtonWidth = 100;
    constexpr std::int32_t kButtonHeight = 28;
    out.startButton = new C3DButton(&page, next, kButtonLeft, sides.settingsTop, kButtonWidth, kButtonHeight);
    out.startButton->SetCommand(kStartServerCommand);

    const std::int32_t panelLeft = kButtonLeft + 3;
    const std::int32_t panelTop = sides.settingsTop + kButtonHeight + 13;
    constexpr std::int32_t kPanelWidth = 250;
    constexpr std::int32_t kPanelHeight = 80;
    out.serverStatusPanel = new RoundedPanel(&page, next, kPanelWidth, kPanelHeight, panelLeft, panelTop);
    buildServerPanel(out, next, texts);

    out.serviceNotice = makeLabel(&page, next, 220, panelLeft, panelTop + kPanelHeight + 3, UString(),
                                  kBoldStyle, kStatusRed);
    texts.text(*out.serviceNotice, "RUNNNG_AS_SERVICE");

    const std::int32_t messageLeft = panelLeft + kPanelWidth + 8;
    const std::int32_t messageWidth = sides.left - 4 - messageLeft;
    out.messageText =
        new CEditText(&page, next, messageWidth, 137, messageLeft, panelTop - 3, SizingMode::fixed,
                      SizingMode::fixed, -1, false, true, false, kPlainEditClassName);
    out.messageText->SetFontSize(12);
    out.messageText->SetFontNumber(kArialFont);
    out.messageText->SetTextModes(false, false, false);
    auto messageBorder = std::make_unique<CPaneBorder>(0xF);
    messageBorder->SetColorRGB(160, 144, 160);
    out.messageText->SetBorder(std::move(messageBorder));
    out.messageText->ChangeSize(Rect{0, 0, 0, 0}, false);

    out.downloadNotice = makeLabel(&page, next, messageWidth - 30, messageLeft + 30, sides.settingsTop + 5,
                                   UString(), 0, kStatusGreen);
    texts.text(*out.downloadNotice, "DOWNLOADING_UPDATES");
    out.messageText->Hide();

    buildNewsPanel(out, page, next);
    Rect newsFrame;
    out.newsPanel->GetFrame(newsFrame);
    const std::int32_t newsTop = out.newsPanel->GetFramePosition().v;
    // Phones find the server only through the daemon: the notice also shows while the library
    // is there but its daemon does not answer. With both installed the daemon is only to be
    // started, and the button says so.
    if (const std::optional<DnssdSetupState> missing = dnssdMissingNow()) {
        const std::int32_t installTop = newsTop - 77;
        out.installButton = new C3DButton(&page, next, kButtonLeft, installTop, 80, kButtonHeight);
        texts.title(*out.installButton,
                    missing->daemonInstalled && missing->libraryLoads ? "START" : "INSTALL");
        out.installButton->SetCommand(DocumentCommands::kDnsSdInstallCommand);
        const std::int32_t noticeLeft = kButtonLeft + 80 + 3;
        out.dnssdNotice = new CTextPane(&page, next, kNewsMargin + newsFrame.width() - noticeLeft, kRowHeight,
                                        noticeLeft, installTop + 5, SizingMode::fixed, SizingMode::fixed);
        out.dnssdNotice->SetFontSize(14);
        texts.text(*out.dnssdNotice, "NO_BONJOUR");
        out.dnssdNotice->SetColorValue(makeRGB(0, 0, 128));
    }

    const std::int32_t stripWidth = newsFrame.width() - 132;
    out.startupPanel = new CPane(&page, next, stripWidth, 40, kNewsMargin, newsTop - 45, SizingMode::fixed,
                                 SizingMode::fixed);
    out.startupText = new CTextPane(out.startupPanel, next, stripWidth, kRowHeight, 0, 0, SizingMode::fixed,
                                    SizingMode::fixed);
    out.startupText->SetFontSize(12);
    out.startupProgress = new CProgressBarPane(out.startupPanel, next, 0, kRowHeight, stripWidth);
    out.startupPanel->Hide();
    return out;
}

StatusPage::StatusPage(const StatusPagePanes& panes) : m_panes(panes), m_receiver(std::make_unique<QObject>())
{
}

StatusPage::~StatusPage() = default;

void StatusPage::setServerButtonCaption(const UString& caption)
{
    if (m_panes.startButton != nullptr)
        m_panes.startButton->SetTitle(caption);
}

void StatusPage::setStatus(const UString& text, bool red)
{
    if (m_panes.serverStatusText == nullptr)
        return;
    m_panes.serverStatusText->SetColorValue(red ? kStatusRed : kStatusGrey);
    m_panes.serverStatusText->SetText(text);
}

void StatusPage::setAddress(const UString& text)
{
    if (m_panes.serverAddressText != nullptr)
        m_panes.serverAddressText->SetText(text);
}

void StatusPage::setPort(const UString& text)
{
    if (m_panes.serverPortText != nullptr)
        m_panes.serverPortText->SetText(text);
}

bool StatusPage::isServiceNoticeVisible() const
{
    return m_panes.serviceNotice != nullptr && m_panes.serviceNotice->IsVisible();
}

void StatusPage::setRemotePrintPanes(CView* checkNowButton, CView* relayDisabledNotice)
{
    m_checkNowButton = checkNowButton;
    m_relayDisabledNotice = relayDisabledNotice;
}

void StatusPage::setCheckNowVisible(bool visible)
{
    showViewIf(m_checkNowButton, visible);
}

void StatusPage::setRelayDisabledNoticeVisible(bool visible)
{
    showViewIf(m_relayDisabledNotice, visible);
}

void StatusPage::setServiceNoticeVisible(bool visible)
{
    if (m_panes.serviceNotice == nullptr)
        return;
    if (visible)
        m_panes.serviceNotice->Show();
    else
        m_panes.serviceNotice->Hide();
}

bool StatusPage::isProgressPanelVisible() const
{
    return m_panes.startupPanel != nullptr && m_panes.startupPanel->IsVisible();
}

void StatusPage::hideMessageArea()
{
    setAreaVisible(false);
}

void StatusPage::setAreaVisible(bool visible)
{
    if (!onMainThread()) {
        post([this, visible] { setAreaVisible(visible); });
        return;
    }
    if (m_panes.messageText == nullptr || (!visible && !m_warning.empty()))
        return;
    if (visible)
        m_panes.messageText->Show();
    else
        m_panes.messageText->Hide();
}

void StatusPage::clearMessages()
{
    if (!onMainThread()) {
        post([this] { clearMessages(); });
        return;
    }
    if (m_panes.messageText != nullptr)
        m_panes.messageText->SetText(u"", 0);
    if (!m_warning.empty())
        appendOnMainThread(m_warning);
}

void StatusPage::showWarning(const UString& text)
{
    UString lines(text);
    lines.replaceAll("\r\n", "\n", false);
    m_warning.assign(lines.wideChars(), static_cast<std::size_t>(lines.length()));
    clearMessages();
}

void StatusPage::appendMessage(const UString& text)
{
    std::u16string line(text.wideChars(), static_cast<std::size_t>(text.length()));
    if (onMainThread()) {
        appendOnMainThread(line);
        return;
    }
    post([this, line = std::move(line)] { appendOnMainThread(line); });
}

void StatusPage::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_receiver.get(), std::move(work), Qt::QueuedConnection);
}

void StatusPage::appendOnMainThread(const std::u16string& line)
{
    CEditText* pane = m_panes.messageText;
    QPlainTextEdit* edit = pane != nullptr ? pane->PlainTextEdit() : nullptr;
    if (edit == nullptr)
        return;
    QTextDocument& document = *edit->document();
    const std::int64_t length = document.characterCount() - 1;
    QString piece = QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size()));
    if (length > 0)
        piece.prepend(QLatin1Char('\n'));
    if (piece.size() > kMaxMessageCharacters)
        piece = piece.right(kMaxMessageCharacters);
    const std::int64_t excess = length + piece.size() - kMaxMessageCharacters;
    if (excess > 0) {
        // The oldest characters go, a tenth of the pane at a time, so the pane keeps the newest
        // ones, never overflows and does not move its whole text for every line.
        QTextCursor front(&document);
        front.setPosition(
            static_cast<int>(std::min<std::int64_t>(length, excess + kMaxMessageCharacters / 10)),
            QTextCursor::KeepAnchor);
        front.removeSelectedText();
        if (document.characterCount() == 1 && !piece.isEmpty() && piece.front() == QLatin1Char('\n'))
            piece.remove(0, 1);
    }
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    end.insertText(piece);
    if (!pane->IsVisible())
        setAreaVisible(true);
    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
}

void StatusPage::paintNow()
{
    if (m_panes.startButton == nullptr)
        return;
    if (auto* window = dynamic_cast<CWindow*>(m_panes.startButton->GetWindow()))
        window->Paint();
}

void StatusPage::showStartupProgress(const UString& step, double fraction)
{
    if (m_panes.startupPanel == nullptr)
        return;
    m_panes.startupText->SetText(step);
    if (step.isEmpty())
        m_panes.startupPanel->Hide();
    else if (!m_panes.startupPanel->IsVisible())
        m_panes.startupPanel->Show();
    m_panes.startupProgress->SetValue(fraction);
}

bool StatusPage::isReadyToSettle() const
{
    return !isProgressPanelVisible();
}

void StatusPage::setDownloadingUpdate(bool downloading)
{
    if (m_panes.downloadNotice == nullptr)
        return;
    if (downloading)
        m_panes.downloadNotice->Show();
    else
        m_panes.downloadNotice->Hide();
}

void StatusPage::showBanner(const UString& picturePath)
{
    if (m_panes.appIcon == nullptr)
        return;
    DataBuffer picture;
    if (!picture.loadFromFile(picturePath) || picture.length() == 0)
        return;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::unique_ptr<ImageObject> image =
        loadImageFromMemory(picture.data(), static_cast<std::size_t>(picture.length()), width, height);
    if (image != nullptr && !image->image.isNull())
        m_panes.appIcon->SetImage(std::move(image));
}

void StatusPage::showNewsItem(const NewsText& news)
{
    TwitterField* field = m_panes.newsField;
    if (field == nullptr)
        return;
    field->SetText(news.text.wideChars(), static_cast<std::int32_t>(news.text.length()));
    TextStyleRecord link;
    link.style = 4;
    link.colour = makeRGB(0, 0, 255);
    for (const NewsText::Address& address : news.addresses) {
        field->SetSelection(address.start, address.end, false);
        field->ApplyStyle(kRichStyle | kRichColour, link, kStyleSelection, true, 0);
    }
    field->SetSelection(0, 0, false);
}

void StatusPage::showNoNewsHost()
{
    NewsText none;
    none.text = AppLanguage::lookup("NO_NEWS_NO_HOST");
    showNewsItem(none);
}

} // namespace pelrano
