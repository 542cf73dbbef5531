#pragma once

#include <cstdint>
#include <string>

namespace pelrano {

class CView;

// What a view shows and carries out, for the dump: views with a text or a command implement it.
class ViewDumpFacts {
public:
    ViewDumpFacts() = default;
    ViewDumpFacts(const ViewDumpFacts&) = delete;
    ViewDumpFacts& operator=(const ViewDumpFacts&) = delete;
    virtual ~ViewDumpFacts() = default;

    virtual std::string DumpText() const = 0;
    // The command the view sends, 0 for none.
    virtual std::int32_t DumpCommand() const = 0;
    // Further states worth a look (a tab's "selected"), or empty.
    virtual std::string DumpMarks() const { return {}; }
};

// A view tree as text, one line per view, depth first (subviews in list order), each indented
// two spaces per level below `root`:
//   <class> id=<view id> frame=(l,t,r,b) global=(l,t,r,b) aperture=(l,t,r,b) flags=<VACT>
//   title="..." text="..." command=<n>[ border=(l,t,r,b) colour=#RRGGBB][ <marks>]
// The class is the view's C++ class without its namespace; the flags are V visible, A active,
// C wants clicks, T can be the command target, '-' for a clear one, and a fifth flag F for the
// keyboard walk's focus (keyboard_walk.h); the title is a window's
// title; text, command and marks come from ViewDumpFacts (empty and 0 otherwise). A pane
// with a border adds the rectangle the border covers, in window coordinates, and its colour
// (black when it is not drawn in its colour). Coordinates are
// those the views answer (GetFrame, GetVisibleArea); global is the frame in screen
// coordinates (ToGlobalRect). Texts are UTF-8, with '"', '\' and
// control characters escaped. Main thread.
std::string dumpViewTree(const CView& root);
// A text as the dump quotes it: in '"', with '"', '\' and control characters escaped.
std::string dumpQuoted(const std::string& text);

} // namespace pelrano
