#include "config/ProfileBounds.h"

#include "config/ProfileParser.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

namespace tarnvik {

namespace {

// The text as a stream without copying it.
class ViewBuffer : public std::streambuf {
public:
    explicit ViewBuffer(std::string_view text)
    {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

// Counts values, the bytes of their texts and the entries of the top-level "proxies" list as the
// reader meets them, with every alias counted as what its anchor holds and merge keys ("<<")
// followed, so that the count is that of the tree the profile reader walks. Nothing is expanded:
// an anchor's counts are kept once and added where an alias repeats them.
class Counter final : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark&) override { }
    void OnDocumentEnd() override { }
    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { leaf(mark, anchor, {}); }
    void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor, const std::string& text) override
    {
        leaf(mark, anchor, text);
    }
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override
    {
        // An alias of a collection still open (one that holds itself) stands for one value here;
        // the reader that follows bounds how deep it walks.
        Anchored held;
        held.values = 1;
        if (anchor < m_anchors.size() && m_anchors[anchor].values > 0)
            held = m_anchors[anchor];
        count(mark, held.values, held.bytes);
        if (m_frames.empty())
            return;
        Frame& parent = m_frames.back();
        if (parent.map && !parent.atKey) {
            if (parent.key == "proxies")
                setProxies(mark, parent, held.entries);
            else if (parent.key == "<<")
                merge(mark, parent, held.proxies);
        } else if (!parent.map && parent.mergeList && m_frames.size() >= 2) {
            merge(mark, m_frames[m_frames.size() - 2], held.proxies);
        }
        advance(mark, {});
    }
    void OnSequenceStart(
        const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override
    {
        open(mark, anchor, false);
    }
    void OnMapStart(
        const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override
    {
        open(mark, anchor, true);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapEnd() override { close(); }

private:
    struct Anchored {
        std::size_t values = 0;
        std::size_t bytes = 0;
        std::size_t entries = 0; // a sequence's entries
        std::size_t proxies = 0; // a mapping's "proxies" entries, its merges followed
    };
    struct Frame {
        bool map = false;
        YAML::anchor_t anchor = YAML::NullAnchor;
        std::size_t values = 0; // the counts when it opened
        std::size_t bytes = 0;
        std::size_t entries = 0;
        // Mappings: a key or its value by turns, the last key, and what "proxies" gives.
        bool atKey = true;
        std::string key;
        std::size_t ownProxies = 0;
        bool hasProxies = false;
        std::size_t mergedProxies = 0;
        // What the collection is the value of in its parent mapping.
        bool proxiesList = false;
        bool mergeList = false;
        bool mergeMap = false;
    };

    static std::string at(const YAML::Mark& mark) { return "line " + std::to_string(mark.line + 1) + ": "; }

    void count(const YAML::Mark& mark, std::size_t values, std::size_t bytes)
    {
        m_mark = mark;
        m_values += values;
        m_bytes += bytes;
        if (m_values > maxYamlValues)
            throw ProfileError(at(mark) + "the profile holds more than " + withCommas(maxYamlValues)
                + " values; no real profile comes near that");
        if (m_bytes > maxYamlTextBytes)
            throw ProfileError(at(mark) + "the profile's values hold more than "
                + std::to_string(maxYamlTextBytes / (1024 * 1024))
                + " MiB of text, its aliases counted as what they repeat; no real profile comes near that");
    }

    // The proxies the top-level mapping yields: its own list, else what its merges bring.
    void checkProxies(const YAML::Mark& mark)
    {
        const Frame& root = m_frames.front();
        if (!root.map)
            return;
        if ((root.hasProxies ? root.ownProxies : root.mergedProxies) > maxProfileProxies)
            throw ProfileError(at(mark) + "the profile holds more than " + withCommas(maxProfileProxies)
                + " proxies; no real subscription comes near that");
    }
    void setProxies(const YAML::Mark& mark, Frame& map, std::size_t entries)
    {
        map.ownProxies = entries;
        map.hasProxies = true;
        if (&map == &m_frames.front())
            checkProxies(mark);
    }
    void merge(const YAML::Mark& mark, Frame& map, std::size_t proxies)
    {
        map.mergedProxies = std::max(map.mergedProxies, proxies);
        if (&map == &m_frames.front())
            checkProxies(mark);
    }

    // A value has been read into the innermost collection.
    void advance(const YAML::Mark& mark, const std::string& text)
    {
        if (m_frames.empty())
            return;
        Frame& parent = m_frames.back();
        if (parent.map) {
            if (parent.atKey)
                parent.key = text;
            parent.atKey = !parent.atKey;
            return;
        }
        ++parent.entries;
        // The top-level list is checked entry by entry, so that a long one stops at the bound.
        if (parent.proxiesList && m_frames.size() == 2) {
            m_frames.front().ownProxies = parent.entries;
            checkProxies(mark);
        }
    }

    void leaf(const YAML::Mark& mark, YAML::anchor_t anchor, const std::string& text)
    {
        count(mark, 1, text.size());
        if (anchor != YAML::NullAnchor)
            record(anchor, { 1, text.size(), 0, 0 });
        advance(mark, text);
    }

    void open(const YAML::Mark& mark, YAML::anchor_t anchor, bool map)
    {
        Frame frame;
        frame.map = map;
        frame.anchor = anchor;
        frame.values = m_values;
        frame.bytes = m_bytes;
        count(mark, 1, 0);
        if (!m_frames.empty()) {
            Frame& parent = m_frames.back();
            if (parent.map && !parent.atKey) {
                frame.proxiesList = !map && parent.key == "proxies";
                frame.mergeList = !map && parent.key == "<<";
                frame.mergeMap = map && parent.key == "<<";
                if (frame.proxiesList) {
                    parent.hasProxies = true;
                    parent.ownProxies = 0;
                }
            }
            advance(mark, {});
        }
        m_frames.push_back(std::move(frame));
    }

    void close()
    {
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        const std::size_t proxies = frame.hasProxies ? frame.ownProxies : frame.mergedProxies;
        if (frame.anchor != YAML::NullAnchor)
            record(frame.anchor,
                { m_values - frame.values, m_bytes - frame.bytes, frame.entries, frame.map ? proxies : 0 });
        if (m_frames.empty())
            return;
        Frame& parent = m_frames.back();
        if (frame.proxiesList)
            parent.ownProxies = frame.entries;
        else if (frame.mergeMap)
            merge(m_mark, parent, proxies);
        else if (frame.map && parent.mergeList && m_frames.size() >= 2)
            merge(m_mark, m_frames[m_frames.size() - 2], proxies);
    }

    void record(YAML::anchor_t anchor, const Anchored& held)
    {
        if (anchor >= m_anchors.size())
            m_anchors.resize(anchor + 1);
        m_anchors[anchor] = held;
    }

    std::size_t m_values = 0;
    std::size_t m_bytes = 0;
    std::vector<Frame> m_frames;
    std::vector<Anchored> m_anchors; // by the reader's number of each anchor
    YAML::Mark m_mark; // of the last value met: the end of a collection has none of its own
};

} // namespace

void checkProfileSize(std::string_view text)
{
    if (text.size() > maxProfileBytes)
        throw ProfileError("the profile is larger than " + std::to_string(maxProfileBytes / (1024 * 1024))
            + " MiB; no real profile comes near that");
}

ProviderTotals::ProviderTotals(std::size_t profileProxies)
    : m_proxies(profileProxies)
{
}

void ProviderTotals::countProvider(std::string_view provider)
{
    if (++m_providers > maxProxyProviders)
        throw ProfileError("proxy provider '" + std::string(provider) + "': the profile names more than "
            + std::to_string(maxProxyProviders) + " proxy providers; no real profile comes near that");
}

void ProviderTotals::takeFile(std::string_view provider, std::size_t bytes)
{
    if (bytes > maxProxyProviderFileBytes - m_fileBytes)
        throw ProfileError("proxy provider '" + std::string(provider)
            + "': the proxy providers' files would be larger than "
            + std::to_string(maxProxyProviderFileBytes / (1024 * 1024))
            + " MiB together; no real profile comes near that");
    m_fileBytes += bytes;
}

std::size_t ProviderTotals::fileBytesLeft() const
{
    return std::min(maxProfileBytes, maxProxyProviderFileBytes - m_fileBytes);
}

void ProviderTotals::takeProxies(std::string_view provider, std::size_t proxies)
{
    m_proxies += proxies;
    if (m_proxies > maxProxiesWithProviders)
        throw ProfileError("proxy provider '" + std::string(provider)
            + "': the profile and its providers hold more than " + withCommas(maxProxiesWithProviders)
            + " proxies together; no real subscription comes near that");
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
