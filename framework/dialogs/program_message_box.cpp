#include "framework/dialogs/program_message_box.h"

#include <algorithm>

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/system/version.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/loop/framework_hooks.h"
#include "framework/loop/qt_application.h"
#include "framework/windows/c_application.h"
#include "framework/windows/modal_widget.h"

namespace pelrano {

namespace {

// A button's title from the tables, its first letter its mnemonic as in Qt's own titles where the
// letter is one a keyboard types (it has a case); a Chinese or Japanese title has none.
QString buttonTitle(const char* key)
{
    QString title = QString::fromStdString(utf8Of(AppLanguage::lookup(key)));
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (!title.isEmpty() && (title.front().isUpper() || title.front().isLower()))
        title.prepend(QLatin1Char('&'));
    return title;
}

// Moves a dialog that has its size to the centre of the window it belongs to, within that
// window's screen.
void centreOnOwner(QWidget& dialog)
{
    const QWidget* owner = dialog.parentWidget() != nullptr ? dialog.parentWidget()->window() : nullptr;
    if (owner == nullptr || !owner->isVisible())
        return;
    QRect place(QPoint(), dialog.frameGeometry().size());
    place.moveCenter(owner->frameGeometry().center());
    if (const QScreen* screen = owner->screen()) {
        const QRect room = screen->availableGeometry();
        place.moveLeft(std::max(room.left(), std::min(place.left(), room.right() + 1 - place.width())));
        place.moveTop(std::max(room.top(), std::min(place.top(), room.bottom() + 1 - place.height())));
    }
    dialog.move(place.topLeft());
}

class CentredMessageBox : public QMessageBox {
public:
    explicit CentredMessageBox(QWidget* owner) : QMessageBox(owner) {}

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        centreOnOwner(*this);
    }
};

class CommandAlert : public QDialog {
public:
    CommandAlert(QWidget* owner, const std::string& text, const std::string& commands) : QDialog(owner)
    {
        setObjectName(QStringLiteral("commandAlert"));
        setWindowTitle(QString::fromUtf8(kProgramName));
        auto* layout = new QVBoxLayout(this);
        QString shown = QString::fromStdString(text);
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        auto* label = new QLabel(shown, this);
        label->setObjectName(QStringLiteral("commandAlertText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout->addWidget(label);
        auto* field = new QPlainTextEdit(QString::fromStdString(commands), this);
        field->setObjectName(QStringLiteral("commandAlertCommands"));
        field->setReadOnly(true);
        field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        field->setLineWrapMode(QPlainTextEdit::NoWrap);
        field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // As wide as the longest command and as tall as its lines, so that each shows whole.
        const QFontMetrics metrics(field->font());
        int width = 0;
        const QStringList lines = field->toPlainText().split(QLatin1Char('\n'));
        for (const QString& line : lines)
            width = std::max(width, metrics.horizontalAdvance(line));
        const int margins = 2 * (static_cast<int>(field->document()->documentMargin()) + field->frameWidth());
        field->setMinimumWidth(width + margins + metrics.averageCharWidth());
        field->setFixedHeight(static_cast<int>(lines.size()) * metrics.lineSpacing() + margins + 2);
        field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(field);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
        buttons->button(QDialogButtonBox::Ok)->setText(buttonTitle("OK"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        layout->addWidget(buttons);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        centreOnOwner(*this);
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
        button->setText(buttonTitle(row.key));
    }
}

void showCommandAlert(const std::string& text, const std::string& commands)
{
    logCoreLine(text + "\n" + commands);
    if (isServiceMode() || isScreenlessPlatform(QGuiApplication::platformName()))
        return;
    showCommandAlertBox(text, commands);
}

void showCommandAlertBox(const std::string& text, const std::string& commands)
{
    CApplication* application = CApplication::instance();
    if (application == nullptr)
        return;
    auto alert = std::make_unique<CommandAlert>(modalOwner(), text, commands);
    alert->setWindowModality(Qt::ApplicationModal);
    const QPointer<QDialog> watched(alert.get());
    runModalWidget(*application, *alert);
    if (!watched) {
        // Its owner went while it showed (the program quits) and deleted it along.
        (void)alert.release();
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
