#include "server/files/htme_unpacking.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_io.h"
#include "core/bytes/unique_fd.h"
#include "core/errors/c_exception.h"
#include "core/htme/encapsulated_html_doc.h"
#include "core/system/file_names.h"
#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "core/text/code_page.h"
#include "server/files/file_manager.h"
#include "server/files/shared_folder.h"

namespace pelrano {

namespace {

// How many "-N" names are tried for the page and its pictures' folder.
constexpr int kMaxPageNames = 1000;

bool isPlainEmbeddedName(const UString& name)
{
    if (!isValidEmbeddedName(name))
        return false;
    UString valid = name;
    return sanitizeFileName(valid, true) && valid.text() == name.text();
}

UString failureLine(const char* what, const UString& detail)
{
    UString line("Error saving HTME file: ");
    line += what;
    line += escapeForLog(detail);
    return line;
}

} // namespace

bool unpackHTMEDocument(int folderFd, const std::string& receivedName, DataSource& bytes, double now,
                        const std::function<void(const UString& line)>& log)
{
    std::unique_ptr<EncapsulatedHTMLDoc> document;
    try {
        // The reader takes its bytes over; the received ones stay for storing as they came.
        DataBuffer copy;
        copy.ensureCapacity(bytes.length());
        copy.appendSource(bytes);
        document = readEncapsulatedHTML(copy);
    } catch (const CException& failure) {
        const AppException error(failure);
        log(failureLine("", UString(error.message).append(" ").append(error.codeText)));
        return false;
    }

    UString requested = textOfDiskName(receivedName);
    requested.removeFileExtension();
    requested += ".html";
    sanitizeFileName(requested, false);
    UString page = requested;
    std::string images;
    int counter = 2;
    for (int tries = 0;; ++tries) {
        if (tries == kMaxPageNames) {
            log(failureLine("no free name for ", requested));
            return false;
        }
        const std::string candidate = utf8Of(page);
        struct stat info {};
        if (::fstatat(folderFd, candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            images = candidate + ".images";
            if (::mkdirat(folderFd, images.c_str(), 0755) == 0)
                break;
            if (errno != EEXIST) {
                log(failureLine("cannot make the folder ", textOfDiskName(images)));
                return false;
            }
        }
        nextNumberedFileName(page, requested, counter, "-");
    }

    const UniqueFd imagesFd(
        ::openat(folderFd, images.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    for (std::int32_t i = 0; i < document->files.count();) {
        EmbeddedFile& file = *document->files.get(i);
        const char* skipped = nullptr;
        if (!isPlainEmbeddedName(file.name)) {
            skipped = "HTME embedded file skipped, its name is no file name: ";
        } else {
            const UniqueFd out(::openat(imagesFd.get(), utf8Of(file.name).c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (!out.valid())
                skipped = errno == EEXIST ? "HTME embedded file skipped, its name came before: "
                                          : "HTME embedded file not written: ";
            else if (!fileio::writeAll(out.get(), file.data.data(), file.data.length()).ok())
                skipped = "HTME embedded file not written: ";
        }
        file.data.reset(true);
        if (skipped == nullptr) {
            ++i;
            continue;
        }
        log(UString(skipped).append(escapeForLog(file.name)));
        // Not written: the page keeps its own reference to it. (A name that came before keeps
        // pointing at the first file of that name.)
        document->files.deleteAt(i);
    }

    UString text;
    document->resolveEmbeddedLinks(text, textOfDiskName(images).append("/"));
    std::int64_t length = 0;
    const char* utf8 = text.toMultiByte(kCodePageUTF8, &length);
    DataBuffer html;
    if (length < 3 || std::string_view(utf8, 3) != "\xef\xbb\xbf")
        html.appendBytes("\xef\xbb\xbf", 3);
    html.appendBytes(utf8, length);
    std::string stored;
    if (!SharedFolder::storeFile(folderFd, page, html, now, stored).ok()) {
        log(failureLine("cannot store ", page));
        return false;
    }
    return true;
}

} // namespace pelrano
