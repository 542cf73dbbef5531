#include "app/rounded_panel.h"

#include <cstdio>
#include <memory>

#include <QTextEdit>
#include <QWidget>

#include "framework/drawing/image_object.h"
#include "framework/views/c_pane_border.h"
#include "framework/windows/window_object.h"

namespace pelrano {

RoundedPanel::RoundedPanel(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width,
                           std::int32_t height, std::int32_t h, std::int32_t v)
    : CPane(enclosure, nextHandler, width, height, h, v, SizingMode::fixed, SizingMode::fixed)
{
    auto border = std::make_unique<CPaneBorder>(0xF);
    border->SetColorRGB(160, 160, 160);
    border->SetMargin(Rect{-3, -3, 3, 3});
    border->SetRounding(7, 7);
    SetBorder(std::move(border));
    SetAcceptsClicks(true);
}

AppIcon::AppIcon(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                 std::int32_t h, std::int32_t v, std::int32_t clickCommand)
    : CImagePane(enclosure, nextHandler, width, height, h, v, SizingMode::fixed, SizingMode::fixed),
      m_clickCommand(clickCommand)
{
    SetAcceptsClicks(true);
}

void AppIcon::HandleClick(const EventRecord&, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t)
{
    ExecuteCommand(m_clickCommand);
}

std::string AppIcon::DumpMarks() const
{
    const ImageObject* picture = GetImage();
    if (picture == nullptr || picture->image.isNull())
        return {};
    const QRgb corner = picture->image.pixel(0, 0);
    char text[64];
    std::snprintf(text, sizeof text, "picture=%dx%d corner=#%02X%02X%02X", picture->image.width(),
                  picture->image.height(), qRed(corner), qGreen(corner), qBlue(corner));
    return text;
}

void TwitterField::HandleClick(const EventRecord&, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t)
{
    ExecuteCommand(DocumentCommands::kNewsLinkCommand);
}

void TwitterField::SetText(const char16_t* characters, std::int32_t length)
{
    UString shown;
    shown += std::u16string(characters != nullptr ? characters : u"",
                            characters != nullptr ? static_cast<std::size_t>(length) : 0)
                 .c_str();
    m_shownText = utf8Of(shown);
    CStyleText::SetText(characters, length);
}

namespace {

void keepArrowOver(CView& pane)
{
    if (QWidget* widget = pane.NativeChild())
        widget->setCursor(Qt::ArrowCursor);
    setArrowCursor();
}

} // namespace

void TwitterField::UpdateCursor(std::int32_t, std::int32_t, QRegion&)
{
    keepArrowOver(*this);
}

std::string NoAppsTitle::DumpText() const
{
    const QTextEdit* edit = TextEdit();
    return edit != nullptr ? edit->toPlainText().toStdString() : std::string();
}

void NoAppsTitle::UpdateCursor(std::int32_t, std::int32_t, QRegion&)
{
    keepArrowOver(*this);
}

void NoAppsTitle::PrepareColors()
{
    CStyleText::PrepareColors();
    if (QTextEdit* edit = TextEdit()) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, Qt::white);
        edit->setPalette(palette);
    }
}

} // namespace pelrano
