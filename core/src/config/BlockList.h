#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvik {

// A top-level "key:" followed by a block list of one-line texts, the shape of every large rule
// list ("rules:" of a profile, "payload:" of a rule set), read without building a YAML tree
// for it: the YAML reader then takes the rest of the document with those lines blanked out.
struct BlockList {
    struct Item {
        std::string text;
        int line = 0;
    };
    std::vector<Item> items;
    std::string rest; // the document without the list's items (same line numbers)
};

// nullopt when the key is missing or its value is anything but such a list (a flow list,
// a multi-line entry, quoting with escapes, an anchor …): read the whole with the YAML reader.
std::optional<BlockList> takeBlockList(std::string_view text, std::string_view key);

// The same list's items handed to each one at a time, with their line numbers, so that a list
// of millions is never held as items. false where takeBlockList gives nullopt (each may have
// seen some items by then).
bool visitBlockList(std::string_view text, std::string_view key, const std::function<void(std::string&& item, int line)>& each);

} // namespace tarnvik
