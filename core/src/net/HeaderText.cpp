/*
 * Checks the parts of a request head before they are written, and makes foreign text fit to show.
 * Both checks return the reason as text, empty when the part is fine, and pass doubtful text
 * through shownLine() before quoting it.
 */
#include "net/HeaderText.h"

#include <string_view>

namespace tarnvik {

std::string shownLine(const std::string& line)
{
    std::string out;
    // Cut by bytes; those from 0x80 up pass unchanged.
    for (char c : line.substr(0, 200))
        out += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f) ? '?' : c;
    return out;
}

std::string badHeader(const std::string& name, const std::string& value)
{
    static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
    if (name.empty())
        return "a header without a name";
    // Unsigned, so bytes from 0x80 up compare as large values instead of negative ones.
    for (unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7f || separators.find(static_cast<char>(c)) != std::string_view::npos)
            return "the header name '" + shownLine(name) + "' is not an HTTP token";
    }
    for (unsigned char c : value) {
        // The name can be quoted as it is, since it passed the token check above.
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return "the value of the header '" + name + "' holds a control character";
    }
    return {};
}

std::string badPath(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return "the path '" + shownLine(path) + "' does not start with '/'";
    for (unsigned char c : path) {
        if (c <= 0x20 || c == 0x7f)
            return "the path '" + shownLine(path) + "' holds a space or a control character";
    }
    return {};
}

} // namespace tarnvik
