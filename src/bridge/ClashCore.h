#pragma once

// The one object through which the client talks to the proxy core: one typed operation per core
// request, the replies decoded into records (the large group and provider lists on a worker
// thread), and the geo databases copied into the core's home folder before it is initialised.

#include "bridge/BridgeTexts.h"
#include "model/Connection.h"
#include "model/CoreMessages.h"
#include "model/ExternalProvider.h"
#include "model/Group.h"
#include "model/Traffic.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace orv {

class ClashHandlerInterface;
class CoreErrorSink;

// The geo databases could not be put into the home folder.
class GeoInitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ClashCoreOptions {
    QString homeDirPath;     // empty: the application's home folder
    QString assetsDataPath;  // empty: the assets shipped beside the executable
    // Ends the process after a failed geo copy (the start cannot go on without them).
    std::function<void(int code)> exit;
};

class ClashCore {
public:
    using Options = ClashCoreOptions;

    explicit ClashCore(ClashHandlerInterface& link, Options options = {});

    ClashHandlerInterface& clashInterface() { return m_link; }
    void setErrorSink(CoreErrorSink* sink) { m_sink = sink; }

    // In copy order.
    static const QStringList& geoFileNames();

    QCoro::Task<bool> preload();
    // Copies the geo databases, then initialises the core on the home folder.
    QCoro::Task<bool> init();
    // Copies each geo database that the home folder does not have yet; never overwrites.
    // Throws GeoInitError.
    void initGeo() const;
    QCoro::Task<bool> isInit();
    QCoro::Task<bool> setState(const CoreState& state);
    QCoro::Task<QString> validateConfig(const QString& data);
    QCoro::Task<QString> updateConfig(const UpdateConfigParams& params);
    QCoro::Task<QList<Group>> getProxiesGroups();
    QCoro::Task<QString> changeProxy(const ChangeProxyParams& params);
    QCoro::Task<Delay> getDelay(const QString& url, const QString& proxyName);
    QCoro::Task<Traffic> getTraffic();
    QCoro::Task<Traffic> getTotalTraffic();
    // None when the core gave no answer; the list is decoded on a worker thread.
    QCoro::Task<std::optional<QList<Connection>>> getConnections();
    QCoro::Task<QList<ExternalProvider>> getExternalProviders();
    QCoro::Task<std::optional<ExternalProvider>> getExternalProvider(const QString& name);
    QCoro::Task<QString> updateGeoData(const UpdateGeoDataParams& params);
    QCoro::Task<> startListener();
    QCoro::Task<> stopListener();
    void startLog();
    void stopLog();
    void closeConnection(const QString& id);
    void closeConnections();
    void resetTraffic();
    void requestGc();
    QCoro::Task<> shutdown();
    QCoro::Task<> destroy();

    // The decoders of the replies, usable on any thread. They throw on a reply that does not fit.
    static QList<Group> decodeProxiesGroups(const QString& text);
    static QList<ExternalProvider> decodeExternalProviders(const QString& text);
    static QList<Connection> decodeConnections(const QString& text);
    static Traffic decodeTraffic(const QString& text);

private:
    QString homeDir() const;
    QString assetsDir() const;

    ClashHandlerInterface& m_link;
    Options m_options;
    CoreErrorSink* m_sink = nullptr;
};

} // namespace orv
