#include "tls/TlsLibrary.h"

#include <openssl/core_dispatch.h>
#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnvik {

namespace {

// The provider below hands the default provider's own algorithm tables, or a part of them, to
// the context it is loaded into, and the default provider's context as its own: the algorithms
// then run exactly as they do under the default provider, on the private context that provider
// was loaded into.

constexpr const char* providerName = "tarnvik-tls";

// What is kept of the tables the library walks (each algorithm by its first name). The library
// sets up every certificate's key decoding anew: it tries each decoder against all the others to
// chain them and walks every key manager, copying on the way everything its context has taken
// from the provider, which holds every cipher and digest of a table once TLS has taken one of it.
//
// Keys: those that sign (servers' and authorities' keys in certificates), the exchange-only ones
// of the TLS groups, DH for the finite-field groups, HMAC for the record MAC of TLS 1.2's CBC
// suites, TLS1-PRF and HKDF for the key schedules. Only keys that sign are decoded, each by its
// kind's decoder, which takes a certificate's key structure itself (the default provider's extra
// step that finds the kind first is left out).
constexpr std::string_view signingKeys[] = {"RSA", "RSA-PSS", "DSA", "EC", "ED25519", "ED448"};
constexpr std::string_view otherKeys[] = {"X25519", "X448", "DH", "HMAC", "TLS1-PRF", "HKDF"};
// Ciphers and digests: those of the TLS 1.2 and 1.3 suites the library offers by default (AES in
// GCM and CBC, also stitched with the CBC suites' HMAC, and ChaCha20-Poly1305; it offers none of
// another cipher), and the digests of their handshakes and records and of certificates'
// signatures. The algorithms inside the provider (the random generator's cipher, the key
// schedules' digests) take theirs from the provider's own context, which has them all.
constexpr std::string_view ciphers[] = {"AES-128-GCM", "AES-256-GCM", "AES-128-CBC", "AES-256-CBC",
                                        "AES-128-CBC-HMAC-SHA1", "AES-256-CBC-HMAC-SHA1", "AES-128-CBC-HMAC-SHA256",
                                        "AES-256-CBC-HMAC-SHA256", "ChaCha20-Poly1305"};
constexpr std::string_view digests[] = {"SHA1", "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512", "MD5-SHA1"};

template <std::size_t N>
bool listed(std::string_view name, const std::string_view (&list)[N])
{
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

bool filtered(int operation)
{
    return operation == OSSL_OP_KEYMGMT || operation == OSSL_OP_DECODER || operation == OSSL_OP_CIPHER || operation == OSSL_OP_DIGEST;
}

bool kept(int operation, const OSSL_ALGORITHM& algorithm)
{
    const std::string_view names = algorithm.algorithm_names;
    const std::string_view first = names.substr(0, names.find(':'));
    switch (operation) {
    case OSSL_OP_KEYMGMT:
        return listed(first, signingKeys) || listed(first, otherKeys);
    case OSSL_OP_CIPHER:
        return listed(first, ciphers);
    case OSSL_OP_DIGEST:
        return listed(first, digests);
    default: {
        const std::string_view properties = algorithm.property_definition ? algorithm.property_definition : "";
        return properties.find("input=der") != std::string_view::npos &&
               properties.find("structure=SubjectPublicKeyInfo") != std::string_view::npos && listed(first, signingKeys);
    }
    }
}

struct Registry {
    std::mutex lock;
    std::vector<std::pair<void*, OSSL_PROVIDER*>> inner; // default provider context -> its provider
    std::map<const OSSL_ALGORITHM*, std::vector<OSSL_ALGORITHM>> parts; // a table -> the part kept
};

Registry& registry()
{
    static auto* const made = new Registry; // used by contexts that are never freed
    return *made;
}

OSSL_PROVIDER* innerOf(void* context)
{
    Registry& r = registry();
    std::lock_guard hold(r.lock);
    const auto at = std::find_if(r.inner.begin(), r.inner.end(), [&](const auto& e) { return e.first == context; });
    return at == r.inner.end() ? nullptr : at->second;
}

const OSSL_ALGORITHM* query(void* context, int operation, int* noCache)
{
    OSSL_PROVIDER* inner = innerOf(context);
    if (!inner)
        return nullptr;
    const OSSL_ALGORITHM* all = OSSL_PROVIDER_query_operation(inner, operation, noCache);
    if (!all || !filtered(operation))
        return all;
    Registry& r = registry();
    std::lock_guard hold(r.lock);
    auto [at, added] = r.parts.try_emplace(all);
    if (added) {
        for (const OSSL_ALGORITHM* a = all; a->algorithm_names; ++a)
            if (kept(operation, *a))
                at->second.push_back(*a);
        at->second.push_back(OSSL_ALGORITHM{nullptr, nullptr, nullptr, nullptr});
    }
    return at->second.data();
}

void unquery(void* context, int operation, const OSSL_ALGORITHM* algorithms)
{
    OSSL_PROVIDER* inner = innerOf(context);
    if (inner && !filtered(operation))
        OSSL_PROVIDER_unquery_operation(inner, operation, algorithms);
}

int capabilities(void* context, const char* capability, OSSL_CALLBACK* callback, void* argument)
{
    OSSL_PROVIDER* inner = innerOf(context);
    return inner ? OSSL_PROVIDER_get_capabilities(inner, capability, callback, argument) : 0;
}

void teardown(void*)
{
    // The default provider below stays loaded with its private context, which is never freed.
}

template <typename F>
void (*function(F f))()
{
    return reinterpret_cast<void (*)()>(f);
}

const OSSL_DISPATCH dispatch[] = {
    {OSSL_FUNC_PROVIDER_TEARDOWN, function(&teardown)},
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, function(&query)},
    {OSSL_FUNC_PROVIDER_UNQUERY_OPERATION, function(&unquery)},
    {OSSL_FUNC_PROVIDER_GET_CAPABILITIES, function(&capabilities)},
    {0, nullptr},
};

// The default provider the context being made sits on: loading runs the provider's set-up on the
// loading thread.
thread_local OSSL_PROVIDER* loading = nullptr;

int initialise(const OSSL_CORE_HANDLE*, const OSSL_DISPATCH*, const OSSL_DISPATCH** out, void** context)
{
    if (!loading)
        return 0;
    *out = dispatch;
    *context = OSSL_PROVIDER_get0_provider_ctx(loading);
    return *context != nullptr;
}

} // namespace

OSSL_LIB_CTX* makeTlsLibrary()
{
    OSSL_LIB_CTX* full = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* defaults = full ? OSSL_PROVIDER_load(full, "default") : nullptr;
    if (!defaults) {
        OSSL_LIB_CTX_free(full);
        return nullptr;
    }
    void* defaultsContext = OSSL_PROVIDER_get0_provider_ctx(defaults);
    OSSL_LIB_CTX* slim = defaultsContext ? OSSL_LIB_CTX_new() : nullptr;
    if (!slim)
        return full;
    {
        Registry& r = registry();
        std::lock_guard hold(r.lock);
        r.inner.emplace_back(defaultsContext, defaults);
    }
    loading = defaults;
    const bool loaded = OSSL_PROVIDER_add_builtin(slim, providerName, &initialise) && OSSL_PROVIDER_load(slim, providerName);
    loading = nullptr;
    if (!loaded) {
        OSSL_LIB_CTX_free(slim);
        return full;
    }
    return slim; // `full` stays with it: its provider carries the algorithms
}

} // namespace tarnvik
