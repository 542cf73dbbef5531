#pragma once

#include <memory>
#include <vector>

#include "core/text/ustring.h"
#include "printing/templates/contact_template.h"

namespace pelrano {

class Logger;
class Preferences;
class PrintRequest;

// The contact print templates of the templates folder, loaded once at start-up and offered to
// the apps as further values of the contact format's "Contact layout" option; a print request
// names one by that option's value (exact names, letter case included).
//
// A file is a candidate when its name does not start with "." and ends in ".txt" (exactly, in
// lower case); it is read when its bytes hold "<type>contact</type>" in any case, and kept when
// its type then reads exactly "contact". The folder is taken in name order (byte order); an
// entry whose whole name (extension included) is already a loaded template's name is passed
// over. A template starts with the file's name less its extension; a "name" element replaces
// it. Lookups reload a template whose file time changed; templates added later are seen at the
// next start, and a template whose file is gone stays loaded. The option's values are set at
// start-up only.
//
// Made by the main document after the printer list (the format catalogue) is built; lives
// until the program ends. Main thread; no lock.
class TemplateManager {
public:
    // Logs through `logger`; reads the templates folder, the default page settings and the
    // format catalogue of `preferences`. Both must outlive the manager.
    TemplateManager(Logger& logger, Preferences& preferences);
    ~TemplateManager();
    TemplateManager(const TemplateManager&) = delete;
    TemplateManager& operator=(const TemplateManager&) = delete;

    // Loads the templates folder (loadTemplatesFolder).
    void initialise();
    // Logs "Loading templates from "<folder>"" and loads every candidate; a failure of one
    // file is logged ("Error reading template document: <message> <code>") and the scan goes
    // on. A folder that cannot be listed loads nothing.
    void loadTemplatesFolder();
    // Reads one file: false when it cannot be read or lacks the contact marker; else true, also
    // when the template is then dropped for its type. A kept template is appended to the list
    // and, with `offer`, its name is added to the layout option. Logs "Loading template
    // "<file name>"". Markup errors raise, and nothing is kept.
    [[nodiscard]] bool loadTemplate(const UString& path, bool offer);

    // The first template of that name (exactly), or null.
    ContactTemplate* findByName(const UString& name) const;
    bool hasTemplate(const UString& name) const { return findByName(name) != nullptr; }
    // The template the request's "Contact layout" option names, as loaded (no reload), or null.
    ContactTemplate* namedTemplate(const PrintRequest& request) const;
    // The same, reloaded first when its file's modification time differs from the one read
    // (the old object is then deleted; a reload that drops the template gives null; a file
    // that can no longer be read keeps the loaded template). Valid until the next lookup.
    // Reload failures raise.
    ContactTemplate* templateForRequest(const PrintRequest& request);

    const std::vector<std::unique_ptr<ContactTemplate>>& templates() const { return m_templates; }

private:
    UString layoutChoice(const PrintRequest& request) const;

    Logger& m_logger;
    Preferences& m_preferences;
    std::vector<std::unique_ptr<ContactTemplate>> m_templates;
};

} // namespace pelrano
