#pragma once

#include <openssl/types.h>

namespace tarnvik {

// A library context for a thread's TLS sessions; it lives as long as the process. It offers the
// algorithms of OpenSSL's default provider, except that key decoding knows only the public keys
// servers and authorities use in certificates (RSA, RSA-PSS, DSA, EC, Ed25519, Ed448, X25519, X448)
// and key management only what TLS needs (those, DH, HMAC and the TLS key derivations). The
// library sets up every certificate's key decoding anew by walking all the decoders and key
// managers its context offers; the default provider's 115 decoders made that most of the cost of
// taking a server's certificate (about 100 µs a certificate, 45 µs with these). A key of another
// kind (SM2 or static DH, neither of which the library's TLS can use) does not decode.
// Falls back to a context with the whole default provider, then to the process's own (nullptr).
OSSL_LIB_CTX* makeTlsLibrary();

} // namespace tarnvik
