#include <strings.h>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "mail/imap/imap_reader.h"
#include "mail/imap/imap_reply.h"
#include "mail/imap/imap_reply_tables.h"
#include "mail/imap/imap_text.h"

namespace pelrano {

const ResponseTableEntry kIMAPRenameReplies[] = {
    {"OK", 0, 0, nullptr}, {"NO", 1, 0, "IMAP_RENAME_FOLDER_ERR"}, kResponseTableEnd};

namespace {

// The special-use roles (RFC 6154) and \Noselect of a LIST line's attributes.
std::uint16_t folderFlagsOf(const std::string& attributes)
{
    struct Role {
        const char* attribute;
        std::uint16_t bit;
    };
    static const Role kRoles[] = {{"\\Sent", EmailFolderInfo::kSent},
                                  {"\\Trash", EmailFolderInfo::kTrash},
                                  {"\\Drafts", EmailFolderInfo::kDrafts},
                                  {"\\Junk", EmailFolderInfo::kJunk},
                                  {"\\All", EmailFolderInfo::kAllMail}};
    std::uint16_t flags = EmailFolderInfo::kSelectable;
    IMAPTokens tokens(attributes);
    std::string word;
    while (tokens.readToken(word)) {
        if (::strcasecmp(word.c_str(), "\\Noselect") == 0 || ::strcasecmp(word.c_str(), "\\NonExistent") == 0)
            flags &= static_cast<std::uint16_t>(~EmailFolderInfo::kSelectable);
        for (const Role& role : kRoles) {
            if (::strcasecmp(word.c_str(), role.attribute) == 0)
                flags |= role.bit;
        }
    }
    return flags;
}

// A level name may not hold the server's delimiter: the server would read it as two levels.
void checkFolderLevels(const UString& path, const std::string& delimiter, bool wholeIsOneLevel)
{
    const std::string utf8 = path.toMultiByteSafe(kCodePageUTF8);
    const bool slashSplits = !wholeIsOneLevel;
    const bool bad = (!delimiter.empty() && delimiter != "NIL" && delimiter != "/" &&
                      utf8.find(delimiter) != std::string::npos) ||
                     (!slashSplits && utf8.find('/') != std::string::npos);
    if (bad)
        raiseTranslated(kErrInvalidFormat, "IMAP_FOLDER_LEVEL_DELIMITER");
}

} // namespace

void IMAPReader::requestFolderList(const UString& reference, const UString& /*pattern*/)
{
    std::string encoded = encodeFolderName(reference, m_hierarchyDelimiter);
    const std::string& delimiter = m_hierarchyDelimiter == "NIL" ? std::string() : m_hierarchyDelimiter;
    if (!delimiter.empty() && encoded.size() >= delimiter.size() &&
        encoded.compare(encoded.size() - delimiter.size(), delimiter.size(), delimiter) == 0)
        encoded.resize(encoded.size() - delimiter.size());
    if (!encoded.empty())
        encoded += delimiter;
    sendCommandLine("LIST " + quoteIMAPString(encoded) + " %", kFolderList, kIMAPLoggedNoReplies);
}

void IMAPReader::handleFolderListResponse(const IMAPReply& reply)
{
    List<EmailFolderInfo> folders(true, 10);
    for (const IMAPResponse& response : reply.responses()) {
        if (response.text.empty() || response.text[0] != '*')
            continue;
        if (::strncasecmp(response.text.c_str(), "* LIST ", 7) != 0)
            continue;
        std::string delimiter;
        UString name;
        std::string attributes;
        if (!parseListLine(response.text.substr(7), delimiter, name, attributes))
            break;
        auto folder = std::make_unique<EmailFolderInfo>();
        folder->name = name;
        folder->flags = folderFlagsOf(attributes);
        folders.append(folder.release());
    }
    completedFolderList(folders);
}

void IMAPReader::requestChangeFolder(const UString& folder, const UString& /*second*/)
{
    if (folder == m_selectedFolder) {
        loggedIn(true);
        return;
    }
    m_selectedFolder = folder;
    std::string encoded = encodeFolderName(folder, m_hierarchyDelimiter);
    if (encoded.empty())
        encoded = "INBOX";
    sendCommandLine("SELECT " + quoteIMAPString(encoded), kSelect, kIMAPLoggedFailureReplies);
}

void IMAPReader::requestCreateFolder(const UString& folder, const UString& /*second*/)
{
    checkFolderLevels(folder, m_hierarchyDelimiter, false);
    sendCommandLine("CREATE " + quoteIMAPString(encodeFolderName(folder, m_hierarchyDelimiter)),
                    kCreateFolder, kIMAPLoggedFailureReplies);
}

void IMAPReader::requestRenameFolder(const UString& oldPath, const UString& /*second*/,
                                     const UString& newName)
{
    checkFolderLevels(newName, m_hierarchyDelimiter, true);
    std::string path = oldPath.toMultiByteSafe(kCodePageUTF8);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    std::string target = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string level = newName.toMultiByteSafe(kCodePageUTF8);
    if (!level.empty())
        target = target.empty() ? level : target + "/" + level;
    UString newPath;
    newPath.assignBytes(target.data(), static_cast<std::int64_t>(target.size()), kCodePageUTF8);
    sendCommandLine("RENAME " + quoteIMAPString(encodeFolderName(oldPath, m_hierarchyDelimiter)) + " " +
                        quoteIMAPString(encodeFolderName(newPath, m_hierarchyDelimiter)),
                    kRenameFolder, kIMAPRenameReplies);
}

void IMAPReader::requestDeleteFolder(const UString& folder, const UString& /*second*/)
{
    sendCommandLine("DELETE " + quoteIMAPString(encodeFolderName(folder, m_hierarchyDelimiter)),
                    kDeleteFolder, kIMAPLoggedFailureReplies);
}

void IMAPReader::handleFolderChangeResponse(const IMAPReply& reply, std::int32_t code)
{
    const LifeWatch life = lifeWatch();
    if (code != kRenameFolder) {
        // A refusal carries the server's own words; the job hears of the change only when it
        // took the failure.
        const std::string result = reply.taggedResult(m_currentTag);
        if (result.compare(0, 2, "NO") == 0 || result.compare(0, 3, "BAD") == 0 || result.empty()) {
            UString text;
            text.assignBytes(result.data(), static_cast<std::int64_t>(result.size()), 0);
            if (text.isEmpty())
                text = AppLanguage::lookup("PROT_UNEXPECTED_RESPONSE_ERR");
            fail(text, UString());
            if (life.ended())
                return;
        }
    }
    if (code == kCreateFolder)
        completedCreateFolder();
    else if (code == kRenameFolder)
        completedRenameFolder();
    else
        completedDeleteFolder();
}

} // namespace pelrano
