#include "framework/views/view_dump.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "framework/views/c_pane_border.h"
#include "framework/views/c_view.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/keyboard_walk.h"

namespace pelrano {
namespace {

std::string className(const CView& view)
{
    const char* mangled = typeid(view).name();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Test classes live in nested and anonymous namespaces: keep the last part only.
    if (const std::size_t colons = name.rfind("::"); colons != std::string::npos)
        name.erase(0, colons + 2);
    return name;
}

std::string rectText(const Rect& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

std::string borderText(const CView& view)
{
    const auto* pane = dynamic_cast<const CPane*>(&view);
    const CPaneBorder* border = pane != nullptr ? pane->GetBorder() : nullptr;
    if (border == nullptr)
        return {};
    Rect outer;
    pane->GetFrame(outer);
    pane->FrameToWindowRect(outer);
    border->GetOuterRect(outer);
    const ColourValue colour = border->UsesColor() ? border->GetColor() : 0;
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", redOf(colour), greenOf(colour), blueOf(colour));
    return " border=" + rectText(outer) + " colour=" + hex;
}

void dumpView(const CView& view, int depth, std::string& out)
{
    Rect frame;
    Rect aperture;
    view.GetFrame(frame);
    view.GetVisibleArea(aperture);
    Rect global;
    view.ToGlobalRect(frame, global);
    std::string title;
    if (const auto* window = dynamic_cast<const CWindow*>(&view)) {
        unsigned char pascal[256] = {};
        window->GetTitle(pascal);
        title.assign(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
    }
    std::string text;
    std::int32_t command = 0;
    std::string marks;
    if (const auto* facts = dynamic_cast<const ViewDumpFacts*>(&view)) {
        text = facts->DumpText();
        command = facts->DumpCommand();
        marks = facts->DumpMarks();
    }
    std::string flags = {view.IsVisible() ? 'V' : '-', view.IsActive() ? 'A' : '-',
                         view.WantsClicks() ? 'C' : '-', view.CanBeTarget() ? 'T' : '-'};
    if (keyboard_walk::isFocus(view))
        flags += 'F';
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + className(view) +
           " id=" + std::to_string(view.GetViewID()) + " frame=" + rectText(frame) +
           " global=" + rectText(global) + " aperture=" + rectText(aperture) + " flags=" + flags +
           " title=" + dumpQuoted(title) + " text=" + dumpQuoted(text) +
           " command=" + std::to_string(command) + borderText(view) +
           (marks.empty() ? std::string() : " " + marks) + "\n";
    if (CList<CView>* subviews = view.GetSubviews()) {
        for (std::int32_t i = 1; i <= subviews->GetNumItems(); ++i)
            dumpView(*subviews->ItemAt(i), depth + 1, out);
    }
}

} // namespace

std::string dumpQuoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string dumpViewTree(const CView& root)
{
    std::string out;
    dumpView(root, 0, out);
    return out;
}

} // namespace pelrano
