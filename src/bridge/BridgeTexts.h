#pragma once

// The user-visible texts the bridge needs. They belong to the message catalog, which sits above
// this library: the composition root hands the catalog's accessors in; the defaults are the
// English texts.

#include <QString>

#include <functional>

namespace orv {

struct BridgeTexts {
    std::function<QString()> coreNoAnswer = [] { return QStringLiteral("The core did not answer."); };
    std::function<QString()> coreRequestTooLarge = [] {
        return QStringLiteral("This is larger than 64 MiB, the most the core takes in one request; it was not sent.");
    };
    std::function<QString()> secureStoreUnavailable = [] {
        return QStringLiteral("The system keychain is unavailable; the password was not saved.");
    };
    std::function<QString()> systemProxyUnsupported = [] {
        return QStringLiteral("This desktop has no proxy settings the client can change; set 127.0.0.1 and the "
                              "proxy port in your applications by hand.");
    };
    std::function<QString()> webDavPasswordNotSaved = [] {
        return QStringLiteral("The WebDAV password could not be saved in the system keychain; enter it again after "
                              "the next start.");
    };
};

} // namespace orv
