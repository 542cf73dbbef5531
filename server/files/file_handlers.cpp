// The shared-folder requests: each answers "FILE_SHARING_DISABLED" while sharing is off (or
// there is no file service), then does one or two file-service operations and answers.
#include <cerrno>

#include "core/bytes/data_buffer.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "server/files/file_envelopes.h"
#include "server/files/file_icon_envelopes.h"
#include "server/files/file_manager.h"
#include "server/files/folder_envelopes.h"
#include "server/requests/request_manager.h"
#include "server/wire/error_response.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

std::unique_ptr<EnvelopeCore> fileRefusal(const UString& text)
{
    return std::make_unique<ErrorResponse>(text.toMultiByte(kCodePageUTF8));
}

std::unique_ptr<EnvelopeCore> fileRefusal(const char* key)
{
    return fileRefusal(AppLanguage::lookup(key));
}

// A refused change: "File not found" when the entry is missing, else the action, its name and
// the system's error number.
std::unique_ptr<EnvelopeCore> actionRefusal(int error, const char* action)
{
    if (error == ENOENT)
        return fileRefusal("ERR_NO_FILE");
    UString text = AppLanguage::lookup("ERR_ACTION_NOT_ALLOWED");
    text += ": ";
    text += AppLanguage::lookup(action);
    text += " Error: ";
    text += static_cast<std::int32_t>(error);
    return fileRefusal(text);
}

std::unique_ptr<EnvelopeCore> doneOrRefused(SystemResult result, const char* action)
{
    if (result.ok())
        return std::make_unique<SuccessResponse>();
    return actionRefusal(result.error(), action);
}

} // namespace

FileManager* RequestManager::sharedFiles() const
{
    if (m_services.settings.testFlag(PreferencesFlag::allowFileSharing) != 0)
        return nullptr;
    return m_services.files;
}

std::unique_ptr<EnvelopeCore> RequestManager::handleFileList(EnvelopeCore& envelope)
{
    FileManager* files = sharedFiles();
    if (files == nullptr)
        return fileRefusal("FILE_SHARING_DISABLED");
    auto& request = dynamic_cast<FileListRequest&>(envelope);
    files->readFiles(request.path, false);
    return std::make_unique<FileListResponse>(request.path, files->files(), files->folders());
}

std::unique_ptr<EnvelopeCore> RequestManager::handleFile(EnvelopeCore& envelope)
{
    FileManager* files = sharedFiles();
    if (files == nullptr)
        return fileRefusal("FILE_SHARING_DISABLED");
    auto& request = dynamic_cast<FileRequest&>(envelope);
    const std::unique_ptr<File> file = files->getFileInfo(request.getFileName());
    if (!file)
        return fileRefusal("ERR_NO_FILE");
    auto reply = std::make_unique<FileResponse>();
    if (!files->loadFileContent(reply->getBodyData(), *file))
        return fileRefusal("ERR_NO_FILE");
    reply->setFileTimestamp(file->getTime());
    reply->setFileName(file->getPath());
    return reply;
}

std::unique_ptr<EnvelopeCore> RequestManager::handleFolderList(EnvelopeCore&)
{
    FileManager* files = sharedFiles();
    if (files == nullptr)
        return fileRefusal("FILE_SHARING_DISABLED");
    files->readFiles(UString(), true);
    return std::make_unique<FolderListResponse>(files->folders());
}

std::unique_ptr<EnvelopeCore> RequestManager::handleRenameFile(EnvelopeCore& envelope)
{
    FileManager* files = sharedFiles();
    if (files == nullptr)
        return fileRefusal("FILE_SHARING_DISABLED");
    auto& request = dynamic_cast<RenameFileRequest&>(envelope);
    const SystemResult renamed = request.isFile()
                                     ? files->renameFile(request.getPath(), request.getFileName())
                                     : files->renameFolder(request.getPath(), request.getFileName());
    return doneOrRefused(renamed, "RENAME");
}

std::unique_ptr<EnvelopeCore> RequestManager::handleDeleteFile(EnvelopeCore& envelope)
{
    FileManager* files = sharedFiles();
    if (files == nullptr)
        return fileRefusal("FILE_SHARING_DISABLED");
    if (m_services.settings.testFlag(PreferencesFlag::fileSharingCanDelete) != 0) {
        UString text = AppLanguage::lookup("ERR_ACTION_NOT_ALLOWED");
        text += ": ";
        text += AppLanguage::lookup("DELETE");
        return fileRefusal(text);
    }
    auto& request = dynamic_cast<DeleteFileRequest&>(envelope);
    const SystemResult deleted = request.isFile() ? files->deleteFile(request.getFileName())
                                                  : files->deleteFolder(request.getFileName());
    return doneOrRefused(deleted, "DELETE");
}

std::unique_ptr<EnvelopeCore> RequestManager::handleFileIcon(EnvelopeCore& envelope)
{
    if (sharedFiles() == nullptr)
        return fileRefusal("FILE_SHARING_DISABLED");
    auto& request = dynamic_cast<FileIconRequest&>(envelope);
    auto reply = std::make_unique<FileIconResponse>();
    DataBuffer icon;
    if (FileManager::getFileIcon(icon, request.suffix))
        reply->setBodyData(icon);
    return reply;
}

std::unique_ptr<EnvelopeCore> RequestManager::handleFileSend(EnvelopeCore& envelope)
{
    FileManager* files = sharedFiles();
    if (files == nullptr)
        return fileRefusal("FILE_SHARING_DISABLED");
    auto& request = dynamic_cast<FileSendRequest&>(envelope);
    if (!request.isFile()) {
        files->createFolderPath(request.getFileName());
        return std::make_unique<SuccessResponse>();
    }
    File received;
    received.setPath(request.getFileName());
    received.setTime(request.getFileTimestamp());
    if (const SystemResult saved = files->saveReceivedFile(received, request.getBodyData()); !saved.ok())
        return unsavedFileRefusal(saved.error());
    return std::make_unique<SuccessResponse>();
}

std::unique_ptr<EnvelopeCore> RequestManager::unsavedFileRefusal(std::int32_t error)
{
    UString text = AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC");
    text += " Error: ";
    text += error;
    return fileRefusal(text);
}

} // namespace pelrano
