#include "screens/settings/app/ResourcesModel.h"

#include "app/PagePorts.h"
#include "app/Providers.h"
#include "l10n/AppLocalizations.h"
#include "model/DateTimeExtension.h"
#include "model/Detach.h"
#include "model/Helpers.h"
#include "model/Traffic.h"
#include "screens/settings/app/SettingsPorts.h"

namespace orv {

namespace {

QString GeoXUrl::*memberOf(const QString& key)
{
    if (key == u"mmdb")
        return &GeoXUrl::mmdb;
    if (key == u"asn")
        return &GeoXUrl::asn;
    if (key == u"geoip")
        return &GeoXUrl::geoip;
    return &GeoXUrl::geosite;
}

} // namespace

GeoDataItemModel::GeoDataItemModel(QObject* parent) : SettingsPageModel(parent) {}

void GeoDataItemModel::follow()
{
    connect(&providers().patchClashConfig, &Observable::changed, this, [this] {
        const QString next = url();
        if (next == m_url)
            return;
        m_url = next;
        emit urlChanged();
        refreshFile();
    });
}

QList<GeoItem> GeoDataItemModel::pageItems()
{
    QList<GeoItem> out;
    const QList<GeoItem> all = geoItems();
    for (const char* label : {"GeoIp", "GeoSite", "MMDB", "ASN"}) {
        for (const GeoItem& item : all)
            if (item.label == QLatin1String(label))
                out.append(item);
    }
    return out;
}

void GeoDataItemModel::setIndex(int index)
{
    const QList<GeoItem> items = pageItems();
    if (index == m_index || index < 0 || index >= items.size())
        return;
    m_index = index;
    m_item = items[index];
    m_url = url();
    emit itemChanged();
    emit urlChanged();
    refreshFile();
}

QString GeoDataItemModel::url() const
{
    if (m_index < 0)
        return {};
    return providers().patchClashConfig.state().geoXUrl.*memberOf(m_item.key);
}

QString GeoDataItemModel::defaultUrl() const
{
    return m_index < 0 ? QString() : GeoXUrl{}.*memberOf(m_item.key);
}

QString GeoDataItemModel::describe(const FileInfo& info, const QDateTime& now)
{
    return TrafficValue{info.size}.show() + QStringLiteral("  ·  ")
           + DateTimeExtension::lastUpdateTimeDesc(info.lastModified, now);
}

void GeoDataItemModel::refreshFile()
{
    detach(readFile());
}

QCoro::Task<> GeoDataItemModel::readFile()
{
    PagePorts* const pagePorts = ports();
    if (!pagePorts || m_index < 0)
        co_return;
    const QPointer<GeoDataItemModel> self(this);
    const quint64 read = ++m_read;
    const QString name = m_item.fileName;
    std::optional<FileInfo> info;
    try {
        auto reading = pagePorts->homeFileInfo(name);
        info = co_await reading;
    } catch (...) {
    }
    // Only the latest read of a row that is still shown changes its line.
    if (!self || !self->active() || read != self->m_read)
        co_return;
    const QString next = info ? describe(*info, QDateTime::currentDateTime()) : QString();
    if (next != m_fileDesc) {
        m_fileDesc = next;
        emit fileDescChanged();
    }
}

void GeoDataItemModel::changeUpdating(int delta)
{
    const bool before = isUpdating();
    m_updating = std::max(0, m_updating + delta);
    if (before != isUpdating())
        emit isUpdatingChanged();
}

void GeoDataItemModel::sync()
{
    detach(handleSync());
}

QCoro::Task<> GeoDataItemModel::handleSync()
{
    PagePorts* const pagePorts = ports();
    if (!pagePorts || m_index < 0)
        co_return;
    const QPointer<GeoDataItemModel> self(this);
    const UpdateGeoDataParams params{m_item.label, m_item.fileName};
    SettingsPorts* const flusher = &settingsPorts();
    const auto work = [pagePorts, flusher, params, self]() -> QCoro::Task<> {
        if (self)
            self->changeUpdating(1);
        QString reply;
        try {
            auto flushing = flusher->flushClashConfig();
            co_await flushing;
            auto updating = pagePorts->updateGeoData(params);
            reply = co_await updating;
        } catch (...) {
            if (self)
                self->changeUpdating(-1);
            throw;
        }
        if (self)
            self->changeUpdating(-1);
        if (!reply.isEmpty())
            throw reply;
    };
    auto running = global().safeRun(work, std::nullopt, false);
    co_await running;
    if (self && self->active())
        self->refreshFile();
}

void GeoDataItemModel::updateUrl(const QString& value)
{
    if (m_index < 0 || !active() || value == url())
        return;
    if (!StringExtension::isUrl(value)) {
        detach(global().showMessage(m_item.label, QStringLiteral("Invalid url")));
        return;
    }
    QString GeoXUrl::*member = memberOf(m_item.key);
    providers().patchClashConfig.updateState([&](const ClashConfig& config) -> std::optional<ClashConfig> {
        ClashConfig next = config;
        next.geoXUrl.*member = value;
        return next;
    });
}

} // namespace orv
