#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/windows/c_director.h"

namespace pelrano {

class CPane;
class CPrinter;

// A director with a main pane and a printer: it adds save and print commands (5 save, 6 save
// as, 8 page setup and 9 print, which have no dialog here and do nothing), the question before
// closing a changed document, and the printing hooks the print engine calls. Supervised by the
// application. Made with new; a successful Close deletes it. Main thread only.
class CDocument : public CDirector {
public:
    static constexpr std::int16_t kDefaultPageWidth = 576;
    static constexpr std::int16_t kDefaultPageHeight = 720;
    static constexpr std::int16_t kMaximumPages = 999;

    // Supervised by the application; with `preparePrinting`, PrepareForPrinting.
    explicit CDocument(bool preparePrinting);
    // Deletes the printer, then the director goes.
    ~CDocument() override;

    CDocument* IsA(ClassId id) override;

    // Whether the document may close: true when unchanged; otherwise the save question
    // (core message 15 with the name and "quitting" or "closing") in a Yes / No / Cancel box:
    // Yes saves (the answer is SaveDocument's), No closes without saving, Cancel refuses.
    // Without confirmSave a changed document is saved without asking.
    virtual bool AskBeforeClose(bool quitting);
    // Each document makes its window and panes.
    virtual void BuildWindow() = 0;
    // A new printer (CreatePrinter) and the default page size.
    virtual void PrepareForPrinting();
    // The framework's page layout alone (CPrinter).
    virtual void CreatePrinter();
    // The page size from the print record's printable area; the main pane lays out its pages
    // (without one the page breaks are cleared).
    virtual void PreparePrinting();
    // The page grid's size (0 without a printer); raises code kErrSystemCall (message 4) above
    // 999.
    virtual std::int32_t CountPages();
    // Orders first and last, lowers last to the page count, then the main pane starts.
    virtual void BeginPrintRange(std::int32_t* firstPage, std::int32_t* lastPage);
    virtual void PrintPage(std::int16_t page);
    virtual void AfterPrinting();
    // Replaces the main pane and printer (each when not null) until RestorePrintTarget.
    virtual void SetPrintTarget(CPane* pane, CPrinter* printer);
    virtual void RestorePrintTarget();
    // False here: the program's documents do not save through these.
    virtual bool SaveDocument() { return false; }
    virtual bool WriteDocumentFile(const std::string& fileName);
    // ChooseSaveFile, then WriteDocumentFile.
    virtual bool SaveDocumentAs();
    // No file dialog here: false (nothing chosen).
    virtual bool ChooseSaveFile(std::string& fileName);
    // The window's title (UTF-8), empty without a window.
    virtual std::string GetName() const;
    virtual void SetConfirmSave(bool confirm) { m_confirmSave = confirm; }

    void ExecuteCommand(std::int32_t command) override;
    void RefreshMenus() override;
    // AskBeforeClose first.
    bool Close(bool quitting) override;

    CPane* GetMainPane() const { return m_mainPane; }
    CPrinter* GetPrinter() const { return m_printer; }
    std::int16_t PageWidth() const { return m_pageWidth; }
    std::int16_t PageHeight() const { return m_pageHeight; }

    static ClassId classId();

protected:
    void SetMainPane(CPane* pane) { m_mainPane = pane; }
    // Replaces (deletes) the document's printer object by the one given.
    void SetPrinter(std::unique_ptr<CPrinter> printer);

private:
    void takePageSize();

    CPane* m_mainPane = nullptr;
    CPrinter* m_printer = nullptr;
    std::unique_ptr<CPrinter> m_ownPrinter;
    std::int16_t m_pageWidth = kDefaultPageWidth;
    std::int16_t m_pageHeight = kDefaultPageHeight;
    CPane* m_savedMainPane = nullptr;
    CPrinter* m_savedPrinter = nullptr;
    bool m_confirmSave = true;
};

} // namespace pelrano
