#pragma once

#include <vector>

#include "core/text/ustring.h"

namespace pelrano {

class C3DButton;
class CTextPane;

// The main window's fixed texts by their translation keys: each is set from the tables when its
// pane is built and set again, in the language chosen since, by retranslate. The panes belong to
// the window and must outlive this list (both live as long as the window). Main thread.
class TranslatedTexts {
public:
    // The label shows the key's text, followed, with `colonOf`, by the colon with which that
    // key's text ends in the same language (the table's own: "：", " :" or ":"; ":" when it ends
    // in none), so that captions of one column agree.
    void text(CTextPane& pane, const char* key, const char* colonOf = nullptr);
    // The button or check box shows the key's text as its title.
    void title(C3DButton& button, const char* key);
    // Every text of the list anew from the current language.
    void retranslate() const;

private:
    struct Entry {
        CTextPane* pane = nullptr;
        C3DButton* button = nullptr;
        const char* key = nullptr;
        const char* colonOf = nullptr;
    };
    static void apply(const Entry& entry);

public:
    // The colon that ends the text ("：", " :" or ":"); ":" for a text that ends in none.
    static const char16_t* colonEnding(const UString& text);

    std::vector<Entry> m_entries;
};

} // namespace pelrano
