#pragma once

#include <QColor>
#include <QPainter>

#include <utility>
#include <vector>

#include "core/text/app_exception.h"
#include "framework/drawing/drawing_context.h"
#include "framework/drawing/drawing_state.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/printed_document.h"

namespace pelrano::test {

// A document of `pages` pages laid out one per row; each page gets a black bar whose length
// tells its number. It records what the printer asked of it, and can fail on one page.
class PagesDocument : public PrintedDocument {
public:
    explicit PagesDocument(std::int16_t pages) : m_pages(pages) {}

    void PreparePrinting(CPrinter& printer) override
    {
        if (m_pages > 0)
            printer.ComputePages(m_pages, 1);
    }
    void BeginPrinting(std::int16_t first, std::int16_t last) override { range = {first, last}; }
    void PrintPage(std::int16_t page) override
    {
        if (page == failAt)
            throwAppException(AppException(777, "page failed"));
        printed.push_back(page);
        if (DrawingContext* context = drawingState().printContext)
            context->painter().fillRect(10, 10, 20 * page, 20, Qt::black);
    }
    void AfterPrinting() override { ++after; }
    ViewWindow* printWindow() override { return nullptr; }
    UString windowTitle() override { return UString("Three pages"); }

    std::pair<std::int16_t, std::int16_t> range{0, 0};
    std::vector<std::int16_t> printed;
    int after = 0;
    std::int16_t failAt = 0;

private:
    std::int16_t m_pages;
};

// A printer object for one printer given by name, as the print controllers' named printer is.
class NamedTestPrinter : public CPrinter {
public:
    NamedTestPrinter(const char* name, PrintedDocument* document, PrintSystem* system)
        : CPrinter(document, nullptr, system), m_name(name)
    {
    }
    const UString* GetPrinterName() override { return &m_name; }

private:
    UString m_name;
};

} // namespace pelrano::test
