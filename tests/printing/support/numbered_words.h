#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace pelrano::test {

// A text of about `bytes` bytes of numbered words ("w000000 w000001 ..."), one space apart.
inline std::string numberedWords(std::size_t bytes)
{
    std::string text;
    char word[16];
    for (int i = 0; text.size() < bytes; ++i) {
        std::snprintf(word, sizeof word, "w%06d ", i);
        text += word;
    }
    text.pop_back();
    return text;
}

// The numbers of the numbered words in a printed text, in the text's order, each as often as it
// is printed.
inline std::vector<int> wordNumbersInOrder(const std::string& text)
{
    std::vector<int> numbers;
    for (std::size_t at = text.find('w'); at != std::string::npos; at = text.find('w', at + 1)) {
        if (at + 7 > text.size() ||
            (at > 0 && text[at - 1] != ' ' && text[at - 1] != '\n' && text[at - 1] != '\f'))
            continue;
        const std::string digits = text.substr(at + 1, 6);
        if (digits.find_first_not_of("0123456789") == std::string::npos)
            numbers.push_back(std::stoi(digits));
    }
    return numbers;
}

// The numbers of the numbered words in a printed text, each once, in increasing order.
inline std::vector<int> wordNumbers(const std::string& text)
{
    std::vector<int> numbers = wordNumbersInOrder(text);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// How many words numberedWords(bytes) holds.
inline int numberedWordCount(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), ' ')) + 1;
}

} // namespace pelrano::test
