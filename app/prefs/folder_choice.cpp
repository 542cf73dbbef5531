#include "app/prefs/folder_choice.h"

#include <QFileDialog>
#include <QPointer>

#include <memory>

#include "framework/windows/c_application.h"
#include "framework/windows/modal_widget.h"

namespace pelrano {

bool chooseFolderWithDialog(std::string& folder)
{
    CApplication* application = CApplication::instance();
    if (application == nullptr)
        return false;
    auto dialog = std::make_unique<QFileDialog>(modalOwner());
    dialog->setObjectName(QStringLiteral("folderDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!folder.empty())
        dialog->setDirectory(QString::fromStdString(folder));
    // Modal for the framework, not for Qt: an alert shown meanwhile must take input in front of it.
    dialog->setModal(false);
    const QPointer<QFileDialog> watched(dialog.get());
    runModalWidget(*application, *dialog);
    if (!watched || watched->result() != QDialog::Accepted || watched->selectedFiles().isEmpty())
        return false;
    folder = watched->selectedFiles().front().toStdString();
    return true;
}

} // namespace pelrano
