#pragma once

#include <openssl/types.h>

namespace tarnvik {

// A library context for a thread's TLS sessions; it lives as long as the process. It offers the
// algorithms of OpenSSL's default provider, except that key decoding knows only the public keys
// servers and authorities sign with in certificates (RSA, RSA-PSS, DSA, EC, Ed25519, Ed448), key
// management only what TLS needs (those, X25519, X448, DH, HMAC and the TLS key derivations), and
// ciphers and digests only those of the TLS suites offered by default and of certificates'
// signatures. The library sets up every certificate's key decoding anew by walking all the
// decoders and key managers its context offers, and everything the context took of the provider:
// the default provider's 115 decoders and its whole tables of ciphers and digests made that most
// of the cost of taking a server's certificate. A key of another kind (SM2 or static DH, neither
// of which the library's TLS can use) does not decode.
// Falls back to a context with the whole default provider, then to the process's own (nullptr).
OSSL_LIB_CTX* makeTlsLibrary();

} // namespace tarnvik
