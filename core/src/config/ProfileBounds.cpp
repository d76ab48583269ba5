#include "config/ProfileBounds.h"

#include "config/ProfileParser.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <istream>
#include <streambuf>
#include <string>

namespace tarnvik {

namespace {

std::string withCommas(std::size_t n)
{
    std::string digits = std::to_string(n);
    for (auto at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

// The text as a stream without copying it.
class ViewBuffer : public std::streambuf {
public:
    explicit ViewBuffer(std::string_view text)
    {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

// Counts values, and the entries of the top-level "proxies" list, as the reader meets them.
class Counter final : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark&) override { }
    void OnDocumentEnd() override { }
    void OnNull(const YAML::Mark& mark, YAML::anchor_t) override { value(mark, {}); }
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override { value(mark, {}); }
    void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t, const std::string& text) override
    {
        value(mark, text);
    }
    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override
    {
        open(mark);
    }
    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override
    {
        open(mark);
        if (m_depth == 1)
            m_topMap = true;
    }
    void OnSequenceEnd() override { close(); }
    void OnMapEnd() override { close(); }

private:
    // Every node; in the top-level mapping a key or its value by turns.
    void count(const YAML::Mark& mark)
    {
        if (++m_values > maxYamlValues)
            throw ProfileError("line " + std::to_string(mark.line + 1) + ": the profile holds more than "
                + withCommas(maxYamlValues) + " values; no real profile comes near that");
        if (m_depth == 2 && m_inProxies && ++m_proxies > maxProfileProxies)
            throw ProfileError("line " + std::to_string(mark.line + 1) + ": the profile holds more than "
                + withCommas(maxProfileProxies) + " proxies; no real subscription comes near that");
    }
    void value(const YAML::Mark& mark, const std::string& text)
    {
        count(mark);
        if (m_depth == 1 && m_topMap) {
            if (m_atKey)
                m_key = text;
            m_atKey = !m_atKey;
        }
    }
    void open(const YAML::Mark& mark)
    {
        count(mark);
        if (m_depth == 1 && m_topMap) {
            // A collection as a top-level key is left alone; as a value it may be the list.
            m_inProxies = !m_atKey && m_key == "proxies";
            m_atKey = !m_atKey;
        }
        ++m_depth;
    }
    void close()
    {
        if (--m_depth == 1)
            m_inProxies = false;
    }

    std::size_t m_values = 0;
    std::size_t m_proxies = 0;
    std::size_t m_depth = 0;
    bool m_topMap = false;
    bool m_atKey = true;
    bool m_inProxies = false;
    std::string m_key;
};

} // namespace

void checkProfileSize(std::string_view text)
{
    if (text.size() > maxProfileBytes)
        throw ProfileError("the profile is larger than " + std::to_string(maxProfileBytes / (1024 * 1024))
            + " MiB; no real profile comes near that");
}

void checkYamlBounds(std::string_view text)
{
    ViewBuffer buffer(text);
    std::istream in(&buffer);
    Counter counter;
    try {
        YAML::Parser parser(in);
        parser.HandleNextDocument(counter);
    } catch (const YAML::Exception&) {
        // The reader that follows reports it, with its place.
    }
}

} // namespace tarnvik
