#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarnvik {

// A group's filter or exclude-filter as subscriptions write them: a Perl-style regular expression
// (inline flags such as "(?i)", alternation, classes, anchors, look-ahead and look-behind), read
// as UTF-8. Every match is bounded in the work it may do, so no pattern and no name can hold the
// thread that applies it or overrun its stack.
class NameFilterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one match may cost at the most: backtracking steps, nesting of backtracking, and memory
// for it. Filters that subscriptions publish need a few hundred steps over a name; nested
// repeats over a name they cannot match need millions.
constexpr unsigned long nameFilterMatchSteps = 50000;
constexpr unsigned long nameFilterMatchDepth = 5000;
constexpr unsigned long nameFilterMatchHeapKiB = 8192;
// The longest pattern taken.
constexpr std::size_t maxNameFilterBytes = 16 * 1024;

class NameFilter {
public:
    // Throws NameFilterError with the reason the pattern cannot be read ("is not a valid …").
    explicit NameFilter(std::string_view pattern);
    ~NameFilter();
    NameFilter(NameFilter&&) noexcept;
    NameFilter& operator=(NameFilter&&) noexcept;

    // Whether the pattern occurs in name. Throws NameFilterError when the match needs more than
    // the bounds above. One filter is used on one thread at a time.
    bool search(std::string_view name) const;

private:
    struct Engine;
    std::unique_ptr<Engine> m_engine;
};

} // namespace tarnvik
