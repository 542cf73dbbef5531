// Filling the custom user list from a CSV file of user names and passwords.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// Removes one double quote at the start and one at the end of the field.
void unquote(UString& field)
{
    if (field.length() > 0 && field.charAt(0) == u'"')
        field.removeFirstChar();
    if (field.length() > 0 && field.lastChar() == u'"')
        field.removeLastChar();
}

// Splits one decoded line into user name and password; false when the line holds no comma.
bool splitLine(const UString& line, UString& userName, UString& password)
{
    const std::u16string& text = line.text();
    std::size_t end = text.find(u"\",\"");
    std::size_t start = 0;
    if (end != std::u16string::npos) {
        end += 1; // the comma of the quoted pair
    } else {
        end = text.find(u',');
        if (end == std::u16string::npos)
            return false;
    }
    start = end + 1;
    userName.assignRange(line, 0, static_cast<std::int64_t>(end));
    password.assignRange(line, static_cast<std::int64_t>(start), line.length());
    unquote(userName);
    unquote(password);
    return true;
}

} // namespace

bool Preferences::importUsers(List<UserAccess>& users, const UString& path)
{
    DataBuffer buffer;
    if (!buffer.loadFromFile(path) || buffer.length() <= 0)
        return false;
    users.clear();

    const char* data = reinterpret_cast<const char*>(buffer.data());
    const std::int64_t length = buffer.length();
    // A later line of the same user replaces the earlier one at the later line's place: the
    // lines are collected first and each user's last line wins, which keeps the import linear.
    std::vector<std::pair<UString, UString>> lines;
    std::unordered_map<std::u16string, std::size_t> lastLineOf;
    std::int64_t position = 0;
    while (position < length) {
        std::int64_t end = position;
        while (end < length && data[end] != '\r' && data[end] != '\n' && data[end] != '\0')
            ++end;
        if (end > position) {
            const UString line(data + position, end - position);
            UString userName;
            UString password;
            if (splitLine(line, userName, password) && !userName.isEmpty() && !password.isEmpty()) {
                lastLineOf[userName.text()] = lines.size();
                lines.emplace_back(std::move(userName), std::move(password));
            }
        }
        if (end >= length || data[end] == '\0')
            break;
        position = end + ((data[end] == '\r' && end + 1 < length && data[end + 1] == '\n') ? 2 : 1);
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lastLineOf[lines[i].first.text()] == i)
            users.append(new UserAccess(lines[i].first, lines[i].second));
    return true;
}

} // namespace pelrano
