#pragma once

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/c_numbers.h"
#include "printing/print_pane.h"

#include "support/test_files.h"

namespace pelrano::test {

// One word of a PDF where pdftotext finds it (points from the page's top-left corner).
struct PrintedWord {
    int page = 0;
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;
    std::string text;
};

namespace detail {

inline double attributeOf(const std::string& line, const std::string& name)
{
    const std::size_t at = line.find(name + "=\"");
    // pdftotext writes its numbers in the C form, whatever the locale the tests run under.
    return at == std::string::npos ? 0 : readCNumber(std::string_view(line).substr(at + name.size() + 2));
}

} // namespace detail

// Every word of the PDF (pdftotext -bbox), hidden ones too, in reading order: page by page, each
// page's lines from the top, each line's words from the left.
inline std::vector<PrintedWord> printedWords(const std::string& pdf)
{
    const std::string boxes = commandOutput("pdftotext -bbox '" + pdf + "' -");
    std::vector<PrintedWord> words;
    int page = 0;
    std::size_t from = 0;
    while (from < boxes.size()) {
        std::size_t end = boxes.find('\n', from);
        if (end == std::string::npos)
            end = boxes.size();
        const std::string line = boxes.substr(from, end - from);
        from = end + 1;
        if (line.find("<page ") != std::string::npos) {
            ++page;
            continue;
        }
        const std::size_t open = line.find("<word ");
        if (open == std::string::npos)
            continue;
        const std::size_t textAt = line.find('>', open) + 1;
        PrintedWord word;
        word.page = page;
        word.top = detail::attributeOf(line, "yMin");
        word.bottom = detail::attributeOf(line, "yMax");
        word.left = detail::attributeOf(line, "xMin");
        word.right = detail::attributeOf(line, "xMax");
        word.text = line.substr(textAt, line.find("</word>", textAt) - textAt);
        words.push_back(word);
    }
    std::stable_sort(words.begin(), words.end(), [](const PrintedWord& a, const PrintedWord& b) {
        return std::tie(a.page, a.top, a.left) < std::tie(b.page, b.top, b.left);
    });
    return words;
}

// The numbers of the numbered words ("w000123", numberedWords) among them, in their order, each
// as often as it is printed.
inline std::vector<int> printedWordNumbers(const std::vector<PrintedWord>& words)
{
    std::vector<int> numbers;
    for (const PrintedWord& word : words)
        if (word.text.size() == 7 && word.text[0] == 'w' &&
            word.text.find_first_not_of("0123456789", 1) == std::string::npos)
            numbers.push_back(std::stoi(word.text.substr(1)));
    return numbers;
}

// The words that cross an edge of a page's usable area, which runs from `top` to `bottom` points
// down every page: a line drawn half on one page and half on the next, which the margins cut.
// Half a point either side is the rounding to the printer's dots.
inline std::vector<PrintedWord> wordsAcrossEdges(const std::vector<PrintedWord>& words, double top,
                                                 double bottom)
{
    constexpr double kRounding = 0.5;
    std::vector<PrintedWord> across;
    for (const PrintedWord& word : words)
        for (const double edge : {top, bottom})
            if (word.top < edge - kRounding && word.bottom > edge + kRounding) {
                across.push_back(word);
                break;
            }
    return across;
}

// Checks that the PDF holds each of the `count` numbered words once, in order, every one wholly
// inside the usable area of its page, which the print pane gives.
inline void expectEveryWordOnceWithinPages(const PrintPane& pane, const std::string& pdf, int count)
{
    const std::vector<PrintedWord> words = printedWords(pdf);
    std::vector<int> expected(static_cast<std::size_t>(count));
    std::iota(expected.begin(), expected.end(), 0);
    const std::vector<int> printed = printedWordNumbers(words);
    EXPECT_EQ(printed.size(), expected.size());
    const auto differ = std::mismatch(printed.begin(), printed.end(), expected.begin(), expected.end());
    EXPECT_TRUE(differ.first == printed.end() && differ.second == expected.end())
        << "first difference at word " << (differ.second - expected.begin()) << " of " << count;
    std::int32_t width = 0;
    std::int32_t height = 0;
    pane.pageArea()->GetSize(width, height);
    const double top = pane.topMargin();
    const std::vector<PrintedWord> across = wordsAcrossEdges(words, top, top + height);
    EXPECT_TRUE(across.empty()) << across.size() << " words across a page's edge, the first "
                                << across.front().text << " on page " << across.front().page << " from "
                                << across.front().top << " to " << across.front().bottom << ", the area "
                                << top << " to " << top + height;
}

} // namespace pelrano::test
