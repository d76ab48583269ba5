#include "base/BoundedJson.h"

#include <string>

namespace tarnvik {

namespace {

// Hands every event to the tree builder except those of containers deeper than the bound: such a
// container is skipped whole and a null stands in its place, so the rest of the value (a
// request's method and id) still reads.
template <class Json> class DepthBound {
public:
    explicit DepthBound(Json& root)
        : m_dom(root)
    {
    }

    bool tooDeep() const { return m_tooDeep; }

    bool null() { return m_skipping > 0 || m_dom.null(); }
    bool boolean(bool value) { return m_skipping > 0 || m_dom.boolean(value); }
    bool number_integer(typename Json::number_integer_t value) { return m_skipping > 0 || m_dom.number_integer(value); }
    bool number_unsigned(typename Json::number_unsigned_t value)
    {
        return m_skipping > 0 || m_dom.number_unsigned(value);
    }
    bool number_float(typename Json::number_float_t value, const typename Json::string_t& text)
    {
        return m_skipping > 0 || m_dom.number_float(value, text);
    }
    bool string(typename Json::string_t& value) { return m_skipping > 0 || m_dom.string(value); }
    bool binary(typename Json::binary_t& value) { return m_skipping > 0 || m_dom.binary(value); }
    bool key(typename Json::string_t& value) { return m_skipping > 0 || m_dom.key(value); }
    bool start_object(std::size_t size) { return enter() || m_dom.start_object(size); }
    bool start_array(std::size_t size) { return enter() || m_dom.start_array(size); }
    bool end_object() { return leave() || m_dom.end_object(); }
    bool end_array() { return leave() || m_dom.end_array(); }
    bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e)
    {
        return m_dom.parse_error(at, token, e);
    }

private:
    // true: the container is skipped, the builder hears nothing of it.
    bool enter()
    {
        if (m_skipping > 0 || m_depth == maxJsonDepth) {
            m_tooDeep = true;
            ++m_skipping;
            return true;
        }
        ++m_depth;
        return false;
    }
    bool leave()
    {
        if (m_skipping > 0) {
            if (--m_skipping == 0)
                m_dom.null();
            return true;
        }
        --m_depth;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    std::size_t m_depth = 0;
    std::size_t m_skipping = 0;
    bool m_tooDeep = false;
};

} // namespace

template <class Json> BoundedJson<Json> parseBoundedJson(std::string_view text)
{
    BoundedJson<Json> out;
    DepthBound<Json> sax(out.value);
    Json::sax_parse(text.begin(), text.end(), &sax);
    out.tooDeep = sax.tooDeep();
    return out;
}

template BoundedJson<nlohmann::json> parseBoundedJson(std::string_view);
template BoundedJson<nlohmann::ordered_json> parseBoundedJson(std::string_view);

std::string tooDeepText()
{
    return "nested deeper than " + std::to_string(maxJsonDepth) + " levels";
}

} // namespace tarnvik
