/*
 * Converts names and hosts keys to ASCII label by label with libidn2. toALabels clears why first,
 * so an empty why means success, and hostsKeyAsALabels warns only when it is filled.
 */
#include "config/ALabels.h"

#include "base/Log.h"

#include <idn2.h>

#include <algorithm>

namespace tarnvik {

bool hasNonAscii(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string toALabels(std::string_view name, std::string& why)
{
    why.clear();
    if (!hasNonAscii(name))
        return std::string(name);
    std::string out;
    out.reserve(name.size() + 16);
    for (std::size_t at = 0;;) {
        const auto dot = name.find('.', at);
        const std::string label(name.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (!hasNonAscii(label)) {
            out += label;
        } else {
            char* converted = nullptr;
            // The flags normalize the input to NFC and keep "ß" as its own letter instead of
            // mapping it to "ss".
            const int rc = idn2_to_ascii_8z(label.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
            if (rc != IDN2_OK) {
                // Labels converted so far are dropped, so a failed name never comes back half
                // converted.
                why = "the label '" + label + "' cannot be written as an A-label (" + idn2_strerror(rc) + ")";
                return std::string(name);
            }
            out += converted;
            // The library allocated this text, so its own function releases it.
            idn2_free(converted);
        }
        if (dot == std::string_view::npos)
            break;
        out += '.';
        at = dot + 1;
    }
    return out;
}

std::string hostsKeyAsALabels(std::string_view key)
{
    std::string why;
    std::string out = toALabels(key, why);
    if (!why.empty())
        Log::warning("hosts '" + out + "': " + why + "; the entry never matches");
    return out;
}

} // namespace tarnvik
