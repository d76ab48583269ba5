#include "config/BlockList.h"

#include <algorithm>

namespace tarnvik {

namespace {

std::string_view stripRight(std::string_view s)
{
    const auto last = s.find_last_not_of(" \t\r");
    return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

// The entry of "- entry" as YAML reads it, when it is a one-line text; nullopt otherwise.
std::optional<std::string> scalar(std::string_view item)
{
    item = stripRight(item);
    if (item.empty())
        return std::nullopt;
    const char first = item.front();
    if (first == '\'') {
        if (item.size() < 2 || item.back() != '\'')
            return std::nullopt;
        std::string out;
        const auto body = item.substr(1, item.size() - 2);
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '\'') {
                if (i + 1 >= body.size() || body[i + 1] != '\'')
                    return std::nullopt;
                ++i;
            }
            out += body[i];
        }
        return out;
    }
    if (first == '"') {
        if (item.size() < 2 || item.back() != '"')
            return std::nullopt;
        const auto body = item.substr(1, item.size() - 2);
        if (body.find_first_of("\\\"") != std::string_view::npos)
            return std::nullopt;
        return std::string(body);
    }
    // Characters that start something else than a plain text.
    if (std::string_view("[]{}&*!|>%@`#,?:-").find(first) != std::string_view::npos)
        return std::nullopt;
    // A comment ends a plain text; ": " would make it a mapping.
    if (const auto comment = item.find(" #"); comment != std::string_view::npos)
        item = stripRight(item.substr(0, comment));
    if (item.find(": ") != std::string_view::npos || item.back() == ':' || item.find('\t') != std::string_view::npos)
        return std::nullopt;
    return std::string(item);
}

} // namespace

namespace {

// Where the list ends: the start of the line after it, and that line's number less one.
struct ListEnd {
    std::size_t keyEnd = 0;
    int keyLine = 0;
    std::size_t at = 0;
    int line = 0;
};

std::optional<ListEnd> readBlockList(std::string_view text, std::string_view key,
    const std::function<void(std::string&& item, int line)>& each)
{
    // The key at the start of a line, once.
    std::size_t keyAt = std::string_view::npos;
    for (std::size_t from = 0; from < text.size();) {
        const auto found = text.find(key, from);
        if (found == std::string_view::npos)
            break;
        const std::size_t lineEnd = std::min(text.find('\n', found), text.size());
        if ((found == 0 || text[found - 1] == '\n') && stripRight(text.substr(found, lineEnd - found)).size() == key.size() + 1 &&
            text.size() > found + key.size() && text[found + key.size()] == ':') {
            if (keyAt != std::string_view::npos)
                return std::nullopt; // the key twice: leave it to the YAML reader
            keyAt = found;
        }
        from = found + key.size();
    }
    if (keyAt == std::string_view::npos)
        return std::nullopt;
    int keyLine = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(keyAt), '\n'));
    const std::size_t keyEnd = text.find('\n', keyAt);
    if (keyEnd == std::string_view::npos)
        return std::nullopt;
    std::size_t items = 0;
    std::optional<std::size_t> indent;
    std::size_t at = keyEnd + 1; // the start of the line being read
    int line = keyLine;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view row = text.substr(at, end - at);
        const auto first = row.find_first_not_of(" \r");
        if (first != std::string_view::npos && row[first] != '#') {
            if (row.find('\t') < first)
                return std::nullopt;
            if (row.compare(first, 2, "- ") != 0 && stripRight(row.substr(first)) != "-") {
                if (first == 0)
                    break; // the next top-level key
                return std::nullopt;
            }
            if (indent && *indent != first)
                return std::nullopt;
            indent = first;
            auto value = scalar(row.size() > first + 2 ? row.substr(first + 2) : std::string_view{});
            if (!value)
                return std::nullopt;
            each(std::move(*value), line + 1);
            ++items;
        }
        ++line;
        at = end + 1;
    }
    if (items == 0)
        return std::nullopt;
    return ListEnd{keyEnd, keyLine, at, line};
}

} // namespace

std::optional<BlockList> takeBlockList(std::string_view text, std::string_view key)
{
    BlockList out;
    const auto end = readBlockList(text, key, [&](std::string&& item, int line) { out.items.push_back({std::move(item), line}); });
    if (!end)
        return std::nullopt;
    // The document without the items: the key stays (its value now empty), line numbers too.
    out.rest.reserve(text.size() / 8);
    out.rest.append(text.substr(0, end->keyEnd + 1));
    out.rest.append(static_cast<std::size_t>(end->line - end->keyLine), '\n');
    if (end->at < text.size())
        out.rest.append(text.substr(end->at));
    return out;
}

bool visitBlockList(std::string_view text, std::string_view key, const std::function<void(std::string&& item, int line)>& each)
{
    return readBlockList(text, key, each).has_value();
}

} // namespace tarnvik
