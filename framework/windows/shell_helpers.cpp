#include "framework/windows/shell_helpers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include <QApplication>
#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QUtf8StringView>

#include "core/errors/c_exception.h"
#include "core/system/file_tests.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/pascal_string.h"
#include "core/text/ustring.h"
#include "framework/loop/framework_hooks.h"
#include "framework/text/core_message_table.h"
#include "framework/text/text_conversion.h"
#include "framework/windows/c_application.h"
#include "framework/windows/modal_widget.h"
#include "platform/event_loop.h"

extern char** environ;

namespace pelrano {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

std::string refuse(std::string* reason, std::string text)
{
    if (reason != nullptr)
        *reason = std::move(text);
    return {};
}

void alertCantOpen(const std::string& reason)
{
    if (isServiceMode())
        return;
    const std::string text = std::string(coreMessageText(kMsgCantOpenUrl)) + ": " + reason;
    if (CApplication* application = CApplication::instance())
        application->ShowAlertText(text);
    else
        CApplication::DefaultAlert(text);
}

// What an ending of xdg-open says about the target in the user's words, from its wait status
// (its own exit codes 1 to 5); empty when it succeeded.
std::string openerFailure(int status)
{
    if (WIFSIGNALED(status))
        return "xdg-open ended by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 0)
        return {};
    switch (WEXITSTATUS(status)) {
    case 1:
        return "xdg-open refused its arguments";
    case 2:
        return "xdg-open: the file does not exist";
    case 3:
        return "xdg-open: no application on this desktop opens it";
    case 4:
        return "xdg-open: the application that opens it failed";
    case 5:
        return "xdg-open: no permission to read it";
    default:
        return "xdg-open failed with exit status " + std::to_string(WEXITSTATUS(status));
    }
}

// Starts xdg-open on an accepted target, its input from /dev/null (a pager or text browser it
// may fall back to must not wait on the program's terminal); errno on failure, else 0. It is
// not waited for: a thread reaps it, and when it fails the alert `failureText` with why is
// posted to the application's loop (dropped once that loop is gone).
int spawnOpener(const std::string& target, const char* failureText)
{
    std::string program = "xdg-open";
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return error;
    CApplication* application = CApplication::instance();
    EventLoop::Poster poster = application != nullptr ? application->GetEventLoop().poster() : nullptr;
    // The opener may run as long as the application it started: reap it without waiting.
    std::thread([pid, poster = std::move(poster), failure = std::string(failureText)] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const std::string reason = openerFailure(status);
        if (reason.empty() || !poster)
            return;
        poster([text = failure + " (" + reason + ")"] { alertCantOpen(text); });
    }).detach();
    return 0;
}

// Hands an accepted target (empty: refused, *reason says why) to xdg-open; alerts on failure.
bool openAccepted(const std::string& target, std::string reason, const char* failureText)
{
    if (!target.empty()) {
        if (const int error = spawnOpener(target, failureText); error == 0)
            return true;
        else
            reason = std::string(failureText) + " (xdg-open: " + std::strerror(error) + ")";
    }
    alertCantOpen(reason);
    return false;
}

bool openTarget(std::string_view urlOrPath, bool filesOnly, const char* failureText)
{
    if (isServiceMode())
        return false;
    std::string reason;
    std::string target = shellOpenTarget(urlOrPath, &reason);
    if (!target.empty() && filesOnly && target.front() != '/') {
        target.clear();
        reason = "not a local file";
    }
    return openAccepted(target, std::move(reason), failureText);
}

// The absolute, cleaned path of an existing folder; empty when it is none (*reason says why).
std::string folderOpenTarget(std::string_view folder, std::string* reason)
{
    const QString given = QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size()));
    if (given.isEmpty() || given.contains(QChar(u'\0')))
        return refuse(reason, "no folder");
    const std::string absolute = QDir::cleanPath(QDir::current().absoluteFilePath(given)).toStdString();
    struct stat status {};
    if (::stat(absolute.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return refuse(reason, "no such folder: " + absolute);
    return absolute;
}

bool folderResult(const QString& path, std::string* folder)
{
    folder->clear();
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    *folder = QDir::cleanPath(path).toStdString();
    if (folder->back() != '/')
        *folder += '/';
    return true;
}

// A file dialog of Qt's own widgets named `name`, owned by the modal owner, starting in the
// folder; null without an application.
std::unique_ptr<QFileDialog> makeOwnFileDialog(const char* name, std::string_view initialFolder)
{
    if (CApplication::instance() == nullptr)
        return nullptr;
    auto dialog = std::make_unique<QFileDialog>(modalOwner());
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (!initialFolder.empty())
        dialog->setDirectory(
            QString::fromUtf8(initialFolder.data(), static_cast<qsizetype>(initialFolder.size())));
    return dialog;
}

// The folder dialog ("folderDialog") starting in the folder, offering folders only, titled
// `title` or, when null, the translated "CHOOSE_FILES_DIR_TITLE" (never Qt's own "Find
// Directory"); null without an application.
std::unique_ptr<QFileDialog> makeFolderDialog(std::string_view initialFolder, const char* title)
{
    std::unique_ptr<QFileDialog> dialog = makeOwnFileDialog("folderDialog", initialFolder);
    if (!dialog)
        return nullptr;
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowTitle(title != nullptr ? qstringOf(UString(title))
                                            : qstringOf(AppLanguage::lookup("CHOOSE_FILES_DIR_TITLE")));
    return dialog;
}

// Runs the dialog in the framework's modal loop; true with the first chosen path (UTF-8) when
// it was accepted.
bool runOwnFileDialog(std::unique_ptr<QFileDialog> dialog, std::string& chosen)
{
    CApplication* application = CApplication::instance();
    if (application == nullptr)
        return false;
    // Modal for the framework, not for Qt: an alert shown meanwhile must take input in front of it.
    dialog->setModal(false);
    const QPointer<QFileDialog> watched(dialog.get());
    runModalWidget(*application, *dialog);
    if (!watched || watched->result() != QDialog::Accepted || watched->selectedFiles().isEmpty())
        return false;
    chosen = watched->selectedFiles().front().toStdString();
    return true;
}

} // namespace

void systemBeep()
{
    if (CApplication* application = CApplication::instance())
        application->Beep();
    else
        QApplication::beep();
}

std::string shellOpenTarget(std::string_view urlOrPath, std::string* reason)
{
    for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
        if (startsWithNoCase(urlOrPath, scheme) && urlOrPath.size() > scheme.size()) {
            // Control characters never belong in an address handed on.
            for (char c : urlOrPath) {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    return refuse(reason, "not a valid address");
            }
            return std::string(urlOrPath);
        }
    }
    QString path = QString::fromUtf8(urlOrPath.data(), static_cast<qsizetype>(urlOrPath.size()));
    if (startsWithNoCase(urlOrPath, "file:")) {
        const QUrl url(path);
        if (!url.isLocalFile())
            return refuse(reason, "not a local file");
        path = url.toLocalFile();
    } else if (urlOrPath.find("://") != std::string_view::npos || startsWithNoCase(urlOrPath, "mailto:")) {
        return refuse(reason, "not an address that may be opened");
    }
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return refuse(reason, "no file");
    const QFileInfo info(QDir::current().absoluteFilePath(path));
    const std::string absolute = info.absoluteFilePath().toStdString();
    struct stat status {};
    if (::stat(absolute.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return refuse(reason, "no such file: " + absolute);
    if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return refuse(reason, "a program is never opened: " + absolute);
    if (info.suffix().compare(QStringLiteral("desktop"), Qt::CaseInsensitive) == 0)
        return refuse(reason, "a launcher is never opened: " + absolute);
    std::ifstream file(absolute, std::ios::binary);
    char head[2] = {};
    if (file.read(head, 2) && head[0] == '#' && head[1] == '!')
        return refuse(reason, "a script is never opened: " + absolute);
    return absolute;
}

bool shellOpen(std::string_view urlOrPath)
{
    return openTarget(urlOrPath, false, "Can't open URL");
}

bool shellOpenFile(std::string_view path)
{
    return openTarget(path, true, "Error opening file");
}

bool shellOpenFolder(std::string_view folder)
{
    if (isServiceMode())
        return false;
    std::string reason;
    const std::string target = folderOpenTarget(folder, &reason);
    return openAccepted(target, std::move(reason), "Error opening folder");
}

bool getProgramFilesFolder(std::string* folder)
{
    return folderResult(
        QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath() : QString(), folder);
}

bool getSendToFolder(std::string* folder)
{
    std::string data;
    if (!getAppDataFolder(&data))
        return false;
    return folderResult(QString::fromStdString(data + "applications"), folder);
}

bool getDocumentsFolder(std::string* folder)
{
    return folderResult(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), folder);
}

bool getCommonDocumentsFolder(std::string* folder)
{
    // No documents folder is shared by all users here: the user's own stands in, once it exists.
    if (getDocumentsFolder(folder) && QFileInfo(QString::fromStdString(*folder)).isDir())
        return true;
    folder->clear();
    return false;
}

bool getAppDataFolder(std::string* folder)
{
    return folderResult(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), folder);
}

bool getCommonAppDataFolder(std::string* folder)
{
    return folderResult(QStringLiteral("/var/lib"), folder);
}

std::int32_t resolveShortcutPath(const std::string& path, bool* isFolder, bool* replaced)
{
    *replaced = false;
    if (!path.empty() && path.back() == '/')
        *isFolder = true;
    else
        *isFolder = !fileExistsByOpen(path.c_str()) && folderExistsA(path.c_str());
    return 0;
}

std::uint32_t fileTypeFromPath(std::string_view path)
{
    if (path.size() < 5 || path[path.size() - 4] != '.')
        return 0;
    std::uint32_t type = 0;
    for (std::size_t i = path.size() - 4; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '/' || c == '\\')
            return 0;
        type = (type << 8) | static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return type;
}

std::string fileTypeToText(std::uint32_t type)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[static_cast<std::size_t>(i)] =
            static_cast<char>(std::tolower(static_cast<int>((type >> (24 - 8 * i)) & 0xFF)));
    return text;
}

int compareNoCase(const char* a, const char* b)
{
    const QByteArrayView first(a);
    const QByteArrayView second(b);
    if (!QUtf8StringView(first).isValidUtf8() || !QUtf8StringView(second).isValidUtf8()) {
        const int order = qstrnicmp(first.data(), first.size(), second.data(), second.size());
        return (order > 0) - (order < 0);
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const int order = collator.compare(QString::fromUtf8(first), QString::fromUtf8(second));
    return (order > 0) - (order < 0);
}

std::int32_t fileNamePart(std::string_view path, unsigned char* name)
{
    const std::size_t slash = path.rfind('/');
    const std::string text(slash == std::string_view::npos ? path : path.substr(slash + 1));
    copyCToPascal(name, text.c_str());
    return slash == std::string_view::npos ? kNoPathSeparator : 0;
}

std::string parentFolder(std::string_view path)
{
    if (path.size() < 2)
        return std::string(path);
    const std::size_t slash = path.rfind('/', path.size() - 2);
    return std::string(slash == std::string_view::npos ? path : path.substr(0, slash + 1));
}

std::string stripShortExtension(std::string_view text)
{
    if (text.size() > 3 && text[text.size() - 4] == '.')
        text.remove_suffix(4);
    return std::string(text);
}

bool runFileDialog(FileSpec* spec, std::uint32_t* fileType, bool save,
                   const std::vector<std::uint32_t>& types, std::string_view initialFolder,
                   std::string_view defaultName)
{
    std::string path;
    return runFileDialog(&path, fileType, save, types, initialFolder, defaultName) &&
           makeFileSpec(path, spec) == 0;
}

bool runFileDialog(std::string* path, std::uint32_t* fileType, bool save,
                   const std::vector<std::uint32_t>& types, std::string_view initialFolder,
                   std::string_view defaultName)
{
    path->clear();
    *fileType = 0;
    std::unique_ptr<QFileDialog> dialog = makeOwnFileDialog("fileDialog", initialFolder);
    if (!dialog)
        return false;
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!defaultName.empty())
        dialog->selectFile(QString::fromUtf8(defaultName.data(), static_cast<qsizetype>(defaultName.size())));
    if (!types.empty()) {
        QStringList labels;
        QStringList patterns;
        for (std::uint32_t type : types) {
            labels << QStringLiteral("*") + QString::fromStdString(fileTypeToText(type));
            patterns << labels.back();
        }
        dialog->setNameFilter(QString::fromUtf8(coreMessageText(kMsgChooseFile)) + QStringLiteral("(") +
                              labels.join(QLatin1Char(',')) + QStringLiteral(") (") +
                              patterns.join(QLatin1Char(' ')) + QStringLiteral(")"));
        if (types.size() == 1)
            dialog->setDefaultSuffix(QString::fromStdString(fileTypeToText(types.front()).substr(1)));
    }
    if (!runOwnFileDialog(std::move(dialog), *path))
        return false;
    *fileType = fileTypeFromPath(*path);
    return true;
}

bool chooseFolder(UString& path, const char* title)
{
    const QCoreApplication* qtApplication = QCoreApplication::instance();
    if (isServiceMode() || qtApplication == nullptr || QThread::currentThread() != qtApplication->thread())
        throwAppException(AppException(kErrServiceMode, "Folder dialog not allowed", "chooseFolder"));
    std::unique_ptr<QFileDialog> dialog = makeFolderDialog({}, title);
    if (!dialog)
        return false;
    std::string chosen;
    if (!runOwnFileDialog(std::move(dialog), chosen))
        return false;
    const QFileInfo folder(QString::fromStdString(chosen));
    if (!folder.isDir())
        return false;
    path = ustringOf(folder.absoluteFilePath());
    return true;
}

bool runFolderDialog(std::string& folder)
{
    std::unique_ptr<QFileDialog> dialog = makeFolderDialog(folder, nullptr);
    if (!dialog)
        return false;
    std::string chosen;
    if (!runOwnFileDialog(std::move(dialog), chosen))
        return false;
    folder = chosen;
    return true;
}

} // namespace pelrano
