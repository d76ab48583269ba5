#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnvik {

// What a profile (or a proxy provider's file) may hold at the most. Real subscriptions carry a
// few thousand proxies and long rule lists a few hundred thousand rules (read line by line, not
// counted here); the YAML tree of anything far beyond costs hundreds of bytes a value, so a
// hostile or broken subscription is refused before that tree is built.
constexpr std::size_t maxProfileBytes = 48u * 1024u * 1024u;
constexpr std::size_t maxProfileProxies = 20000;
constexpr std::size_t maxYamlValues = 1000000;
// The bytes of all the texts of its values (keys too); without aliases a profile's are less than
// the profile itself.
constexpr std::size_t maxYamlTextBytes = 64u * 1024u * 1024u;
// Proxy providers: how many one profile may name, the proxies of the profile and of all its
// providers together (inline ones too; each file holds at most maxProfileProxies), and the bytes
// of their files together. The proxies' records, their ways out and their entries in the
// getProxies answer are each held once a proxy, so the total stays well within the answer's bound.
constexpr std::size_t maxProxyProviders = 128;
constexpr std::size_t maxProxiesWithProviders = 50000;
constexpr std::size_t maxProxyProviderFileBytes = 64u * 1024u * 1024u;

// "20,000" for 20000: the counts of the bounds' error texts.
std::string withCommas(std::size_t n);

// Throws ProfileError when text is larger than maxProfileBytes.
void checkProfileSize(std::string_view text);

// Throws ProfileError when the YAML text (what the YAML reader is to take) holds more than
// maxProfileProxies entries in its top-level "proxies" list, more than maxYamlValues values or
// more than maxYamlTextBytes of text in all. Aliases count as what their anchors hold, and the
// top-level "proxies" may come through an alias or a merge key, as the reader finds it. It reads
// the events of the text without building a tree and stops at the first bound met; a syntax
// error is left for the reader that follows.
void checkYamlBounds(std::string_view text);

// The proxies of a profile and of its providers, counted as each provider is read, so that a
// profile past the bounds is refused at the provider that passes them, before the rest are read.
// Each step throws ProfileError, naming the provider, when a bound would be passed.
class ProviderTotals {
public:
    explicit ProviderTotals(std::size_t profileProxies = 0);
    // Another proxy provider; throws past maxProxyProviders.
    void countProvider(std::string_view provider);
    // A provider's file of this size is about to be read; throws past maxProxyProviderFileBytes.
    void takeFile(std::string_view provider, std::size_t bytes);
    // The bytes a file may still have: what is left of the files' bound, at most maxProfileBytes.
    std::size_t fileBytesLeft() const;
    // The provider brings this many more proxies; throws past maxProxiesWithProviders.
    void takeProxies(std::string_view provider, std::size_t proxies);

private:
    std::size_t m_providers = 0;
    std::size_t m_fileBytes = 0;
    std::size_t m_proxies = 0;
};

} // namespace tarnvik
