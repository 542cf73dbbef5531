#include "framework/dialogs/program_message_box.h"

#include <algorithm>

#include <QAbstractButton>
#include <QScreen>
#include <QShowEvent>

#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "framework/windows/modal_widget.h"

namespace pelrano {

namespace {

class CentredMessageBox : public QMessageBox {
public:
    explicit CentredMessageBox(QWidget* owner) : QMessageBox(owner) {}

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        if (owner == nullptr || !owner->isVisible())
            return;
        QRect place(QPoint(), frameGeometry().size());
        place.moveCenter(owner->frameGeometry().center());
        if (const QScreen* screen = owner->screen()) {
            const QRect room = screen->availableGeometry();
            place.moveLeft(std::max(room.left(), std::min(place.left(), room.right() + 1 - place.width())));
            place.moveTop(std::max(room.top(), std::min(place.top(), room.bottom() + 1 - place.height())));
        }
        move(place.topLeft());
    }
};

struct ButtonKey {
    QMessageBox::StandardButton button;
    const char* key;
};

constexpr ButtonKey kButtonKeys[] = {
    {QMessageBox::Ok, "OK"},         {QMessageBox::Cancel, "CANCEL"}, {QMessageBox::Yes, "YES"},
    {QMessageBox::No, "NO"},         {QMessageBox::Abort, "ABORT"},   {QMessageBox::Retry, "RETRY"},
    {QMessageBox::Ignore, "IGNORE"},
};

} // namespace

void titleButtonsInUserLanguage(QMessageBox& box)
{
    for (const ButtonKey& row : kButtonKeys) {
        QAbstractButton* button = box.button(row.button);
        if (button == nullptr)
            continue;
        QString title = QString::fromStdString(utf8Of(AppLanguage::lookup(row.key)));
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        button->setText(QLatin1Char('&') + title);
    }
}

std::unique_ptr<QMessageBox> makeProgramMessageBox(QMessageBox::Icon icon, const QString& title,
                                                   const QString& text, QMessageBox::StandardButtons buttons)
{
    auto box = std::make_unique<CentredMessageBox>(modalOwner());
    box->setWindowTitle(title);
    box->setText(text);
    box->setIcon(icon);
    box->setStandardButtons(buttons);
    titleButtonsInUserLanguage(*box);
    return box;
}

} // namespace pelrano
