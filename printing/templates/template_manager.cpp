#include "printing/templates/template_manager.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/system/file_utils.h"
#include "core/system/log_text.h"
#include "core/system/logger.h"
#include "core/text/app_language.h"
#include "server/wire/print_request.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

PageDefaults pageDefaultsOf(const Preferences& preferences)
{
    PageDefaults defaults;
    defaults.portrait = preferences.testFlag(PreferencesFlag::defaultPortrait) != 0;
    std::copy(preferences.defaultMarginsMM, preferences.defaultMarginsMM + 4, defaults.marginsMM);
    return defaults;
}

bool isTemplateFileName(const std::string& name)
{
    return !name.empty() && name[0] != '.' && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".txt") == 0;
}

UString quoted(const char* prefix, const UString& text)
{
    UString line(prefix);
    line += "\"";
    line += escapeForLog(text);
    line += "\"";
    return line;
}

} // namespace

TemplateManager::TemplateManager(Logger& logger, Preferences& preferences)
    : m_logger(logger), m_preferences(preferences)
{
}

TemplateManager::~TemplateManager() = default;

void TemplateManager::initialise()
{
    loadTemplatesFolder();
}

void TemplateManager::loadTemplatesFolder()
{
    const UString folder(m_preferences.programFolders().getTemplatesDirectory());
    m_logger.log(quoted("Loading templates from ", folder));
    std::error_code error;
    std::vector<std::string> names;
    // A listing that fails part-way keeps what it read.
    for (std::filesystem::directory_iterator entry(std::string(folder.toMultiByte(65001)), error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
        names.push_back(entry->path().filename().string());
    // Name order, so that the option's values and name clashes never depend on the file system.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!isTemplateFileName(name))
            continue;
        try {
            const UString entryName(name.c_str(), static_cast<std::int64_t>(name.size()));
            if (hasTemplate(entryName))
                continue;
            UString path(folder);
            path += "/";
            path += entryName;
            // A file that cannot be read is logged by the read; one without the contact marker
            // is simply no template.
            static_cast<void>(loadTemplate(path, true));
        } catch (const CException& e) {
            m_logger.logException("Error reading template document", e);
        }
    }
}

bool TemplateManager::loadTemplate(const UString& path, bool offer)
{
    DataBuffer bytes;
    if (!bytes.loadFromFile(path))
        return false;
    if (!bytes.containsIgnoreCase("<type>contact</type>", 0, bytes.length()))
        return false;
    auto loaded = std::make_unique<ContactTemplate>(pageDefaultsOf(m_preferences));
    path.getLastComponent(loaded->name, "/");
    m_logger.log(quoted("Loading template ", loaded->name));
    loaded->name.removeFromLast(u'.');
    loaded->read(bytes);
    loaded->fileTime = fileModificationTime(path);
    loaded->filePath = path;
    loaded->pageSettings.updateUsePrinterPaper();
    if (!loaded->type.equals("contact"))
        return true;
    const UString name = loaded->name;
    m_templates.push_back(std::move(loaded));
    if (offer)
        m_preferences.addFormatOption("CONT", name);
    return true;
}

ContactTemplate* TemplateManager::findByName(const UString& name) const
{
    for (const auto& loaded : m_templates)
        if (loaded->name.equals(name))
            return loaded.get();
    return nullptr;
}

UString TemplateManager::layoutChoice(const PrintRequest& request) const
{
    UString choice;
    request.getFormatAttribute(choice, AppLanguage::lookup("TEMPLATE_CONTACT_LAYOUT", true).text8());
    return choice;
}

ContactTemplate* TemplateManager::namedTemplate(const PrintRequest& request) const
{
    const UString choice = layoutChoice(request);
    return choice.isEmpty() ? nullptr : findByName(choice);
}

ContactTemplate* TemplateManager::templateForRequest(const PrintRequest& request)
{
    const UString choice = layoutChoice(request);
    if (choice.isEmpty())
        return nullptr;
    ContactTemplate* found = findByName(choice);
    if (found == nullptr || fileModificationTime(found->filePath) == found->fileTime)
        return found;
    // Any change of the time counts, a time gone back too.
    const UString path = found->filePath;
    if (!loadTemplate(path, false))
        return found;
    m_templates.erase(std::find_if(m_templates.begin(), m_templates.end(),
                                   [found](const auto& loaded) { return loaded.get() == found; }));
    return findByName(choice);
}

} // namespace pelrano
