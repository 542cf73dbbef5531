#include "printing/compat/print_dialog_automation.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/system/log_text.h"
#include "core/text/app_hooks.h"
#include "core/text/ustring.h"
#include "framework/loop/virtual_keys.h"
#include "printing/compat/automation_clock.h"
#include "printing/compat/window_search.h"

namespace pelrano {

namespace {

constexpr std::int32_t kOkButtonId = 1;
constexpr std::int32_t kPrintDialogButtonIds[] = {kOkButtonId, 2, 1056, 1057, 1058};
constexpr std::int32_t kCopiesFieldId = 1153;
constexpr std::int32_t kPageRangeFieldId = 1152;
constexpr std::int32_t kPrintersViewId = 1001;
constexpr std::int32_t kPrintersListId = 1;
// A list row is read into 300 bytes, of which 299 may be used, the last for the end.
constexpr std::size_t kRowTextBytes = 298;
constexpr int kPageRangeDeletes = 15;
constexpr std::int64_t kConfirmLimitMillis = 60000;
constexpr int kOkButtonLimitSeconds = 60;

bool isPrintDialog(WindowTree& tree, AutomationClock& clock, WindowHandle window)
{
    if (tree.windowClass(window) != "#32770")
        return false;
    for (std::int32_t id : kPrintDialogButtonIds)
        if (findChildWindow(tree, clock, id, "Button", window, nullptr, 0) == 0)
            return false;
    return true;
}

// Clears the field with `deletes` Delete key-downs and types the text.
bool typeIntoField(WindowTree& tree, AutomationClock& clock, WindowHandle dialog, std::int32_t fieldId,
                   int deletes, const std::string& text)
{
    const WindowHandle field = findChildWindow(tree, clock, fieldId, "Edit", dialog, nullptr, 0);
    if (field == 0)
        return false;
    for (int i = 0; i < deletes; ++i)
        tree.keyDown(field, kVkDelete);
    for (char byte : text)
        tree.character(field, byte);
    return true;
}

bool containsIgnoringCase(const UString& text, const UString& part)
{
    return text.indexOfIgnoreCase(part, 0, std::numeric_limits<std::int64_t>::max()) >= 0;
}

// The server and share parts of a name "\\server\share"; both empty for any other name.
void networkPrinterParts(const std::string& name, UString& server, UString& share)
{
    server.clear();
    share.clear();
    if (name.empty() || name.front() != '\\')
        return;
    std::vector<std::string> fields(1);
    for (char c : name) {
        if (c == '\\')
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    if (fields.size() < 4)
        return;
    server = UString(fields[2].c_str());
    share = UString(fields[3].c_str());
}

} // namespace

void findPrintDialogs(WindowTree& tree, AutomationClock& clock, std::vector<WindowHandle>& dialogs)
{
    dialogs.clear();
    for (WindowHandle window : tree.topLevelWindows())
        if (isPrintDialog(tree, clock, window))
            dialogs.push_back(window);
}

bool setCopies(WindowTree& tree, AutomationClock& clock, WindowHandle dialog, std::int32_t copies)
{
    logCoreVerbose("setCopies 1");
    if (!typeIntoField(tree, clock, dialog, kCopiesFieldId, 1, std::to_string(copies)))
        return false;
    logCoreVerbose("setCopies 2");
    return true;
}

bool setPageRange(WindowTree& tree, AutomationClock& clock, WindowHandle dialog, std::int32_t firstPage,
                  std::int32_t lastPage)
{
    logCoreVerbose("setPageRange 1");
    const std::string range = std::to_string(firstPage) + "-" + std::to_string(lastPage);
    if (!typeIntoField(tree, clock, dialog, kPageRangeFieldId, kPageRangeDeletes, range))
        return false;
    logCoreVerbose("setPageRange 2");
    return true;
}

bool selectDialogPrinter(WindowTree& tree, AutomationClock& clock, WindowHandle dialog,
                         const char* printerName)
{
    if (printerName == nullptr || *printerName == '\0')
        return false;
    if (tree.processOf(dialog) != tree.ownProcess()) {
        // Another program's dialog keeps its printer.
        logCoreVerbose("selectPrinter diff process");
        return false;
    }
    logCoreVerbose("selectPrinter 1");
    const std::string name(printerName);
    UString server;
    UString share;
    networkPrinterParts(name, server, share);

    const WindowHandle view =
        findChildWindow(tree, clock, kPrintersViewId, "SHELLDLL_DefView", dialog, nullptr, 0);
    const WindowHandle list =
        view != 0 ? findChildWindow(tree, clock, kPrintersListId, "SysListView32", view, nullptr, 0) : 0;
    if (list == 0)
        return false;
    logCoreVerbose("selectPrinter 2");
    const int count = tree.listCount(list);
    logCoreVerbose("selectPrinter 3");

    int chosen = -1;
    UString seen;
    for (int row = 0; row < count; ++row) {
        std::string text = tree.listText(list, row);
        if (text.size() > kRowTextBytes)
            text.resize(kRowTextBytes);
        if (text.empty())
            continue;
        const UString item(text.c_str());
        if (!seen.isEmpty())
            seen.append(UString("\r\n"));
        seen.append(item);
        if (text == name) {
            chosen = row;
            break;
        }
        if (!server.isEmpty() && containsIgnoringCase(item, server) && containsIgnoringCase(item, share))
            chosen = row;
    }

    bool selected = false;
    if (chosen >= 0) {
        logCoreVerbose("selectPrinter 4");
        logCoreLine("Selecting compatibility printer");
        selected = tree.listSelect(list, chosen);
    } else {
        logCoreLine("Compatibility printer not found, found:");
        logCoreLine(escapeForLog(seen));
    }
    logCoreVerbose("selectPrinter end");
    return selected;
}

bool confirmPrintDialog(WindowTree& tree, AutomationClock& clock, const std::vector<WindowHandle>& known,
                        const char* printerName, std::int32_t copies, std::int32_t firstPage,
                        std::int32_t lastPage)
{
    std::vector<WindowHandle> candidates;
    const std::int64_t start = clock.nowMillis();
    while (clock.nowMillis() - start < kConfirmLimitMillis) {
        findPrintDialogs(tree, clock, candidates);
        for (WindowHandle dialog : candidates) {
            if (std::find(known.begin(), known.end(), dialog) != known.end())
                continue;
            logCoreVerbose("confirm 1");
            if (printerName != nullptr) {
                logCoreVerbose("confirm 2");
                selectDialogPrinter(tree, clock, dialog, printerName);
            }
            if (copies != 1)
                setCopies(tree, clock, dialog, copies);
            if (firstPage > 0 && lastPage > 0)
                setPageRange(tree, clock, dialog, firstPage, lastPage);
            logCoreVerbose("confirm 3");
            if (clickChildWindow(tree, clock, kOkButtonId, "Button", nullptr, dialog,
                                 kOkButtonLimitSeconds)) {
                logCoreLine("Confirmed print dialog");
                logCoreVerbose("confirm end");
                return true;
            }
        }
        if (!clock.sleepMillis(50))
            break;
    }
    logCoreLine("Failed to confirm print dialog");
    return false;
}

} // namespace pelrano
