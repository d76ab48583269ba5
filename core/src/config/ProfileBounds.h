#pragma once

#include "config/Bounds.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnvik {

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
