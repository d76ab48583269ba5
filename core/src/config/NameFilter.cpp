/*
 * Compiles a pattern with PCRE2 once and then searches names with it under limits on steps, depth
 * and memory. The constructor fills an Engine with the compiled code, the limits and the match
 * data, and search reuses all three, which is why two threads must not share a filter. A pattern
 * that does not compile and a match that passes a limit both end in a NameFilterError whose text
 * starts with a verb, so that a caller can put the key's name before it.
 */
#include "config/NameFilter.h"

#include "config/ProfileBounds.h"

// This has to stand before the include, since pcre2.h picks the 8-bit functions by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>

namespace tarnvik {

namespace {

std::string errorText(int code)
{
    std::array<PCRE2_UCHAR, 256> buffer {};
    if (pcre2_get_error_message(code, buffer.data(), buffer.size()) < 0)
        return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(buffer.data());
}

} // namespace

struct NameFilter::Engine {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_match_data* data = nullptr;

    // PCRE2's free functions accept null, so an Engine half filled when the constructor throws is
    // still released.
    ~Engine()
    {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

NameFilter::NameFilter(std::string_view pattern)
    : m_engine(std::make_unique<Engine>())
{
    if (pattern.size() > maxNameFilterBytes)
        throw NameFilterError("is longer than " + withCommas(maxNameFilterBytes) + " bytes");
    // Names are UTF-8 as subscriptions write them; a name that is not is still matched, byte by
    // byte, rather than refused. \C would split a character, so it is not taken.
    int error = 0;
    PCRE2_SIZE offset = 0;
    m_engine->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
        PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C, &error, &offset, nullptr);
    if (!m_engine->code)
        throw NameFilterError(
            "is not a valid regular expression: " + errorText(error) + " at offset " + std::to_string(offset));
    m_engine->context = pcre2_match_context_create(nullptr);
    // One pair of offsets is enough because only the fact of a match counts. A pattern with groups
    // then returns 0 for "matched, too few pairs", so search tests rc >= 0.
    m_engine->data = pcre2_match_data_create(1, nullptr);
    if (!m_engine->context || !m_engine->data)
        throw std::bad_alloc();
    // A pattern may lower these with (*LIMIT_MATCH=…) and the like, never raise them.
    pcre2_set_match_limit(m_engine->context, nameFilterMatchSteps);
    pcre2_set_depth_limit(m_engine->context, nameFilterMatchDepth);
    pcre2_set_heap_limit(m_engine->context, nameFilterMatchHeapKiB);
}

// Defined here because Engine is complete only in this file, and unique_ptr needs that to delete
// it.
NameFilter::~NameFilter() = default;
NameFilter::NameFilter(NameFilter&&) noexcept = default;
NameFilter& NameFilter::operator=(NameFilter&&) noexcept = default;

bool NameFilter::search(std::string_view name) const
{
    const int rc = pcre2_match(m_engine->code, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0,
        m_engine->data, m_engine->context);
    if (rc >= 0)
        return true;
    switch (rc) {
    case PCRE2_ERROR_NOMATCH:
        return false;
    case PCRE2_ERROR_MATCHLIMIT:
        throw NameFilterError("needs more than " + withCommas(nameFilterMatchSteps)
            + " steps to match a name (nested repeats backtrack without end)");
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
        throw NameFilterError("backtracks deeper than a match of a name may (nested repeats over a long name)");
    default:
        throw NameFilterError("cannot be matched: " + errorText(rc));
    }
}

} // namespace tarnvik
