/*
 * Runs the carousel's state: which items are valid, which page is current, when to advance and how
 * each picture fits. start() loads the first picture, the rest after a short delay, and arms
 * auto-play; pageChanged() then reports the page shown and loads the next one. Each picture source
 * announces its progress through changed(), which leads to measured() and, once the frame width is
 * known, to an entry in the fits. Timers and the tap guard share one clock, which has to be set by
 * the constructor or classBegin() before start() or a tap.
 */
#include "CarouselBannerModel.h"

#include "bridge/TarnvikHttpOverrides.h"
#include "model/CommonPrint.h"
#include "widgets/EngineContext.h"
#include "widgets/LinkOpener.h"
#include "widgets/RichText.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>

#include <cmath>
#include <utility>

namespace orv {

using namespace Qt::StringLiterals;

namespace CarouselRules {

QList<Item> validItems(const QVariantList& items)
{
    QList<Item> out;
    for (const QVariant& entry : items) {
        // An entry that is not a map converts to an empty one, so its texts are empty and it is
        // dropped.
        const QVariantMap map = entry.toMap();
        Item item{map.value(u"image"_s).toString(), map.value(u"address"_s).toString()};
        if (!item.image.isEmpty() && !item.address.isEmpty())
            out.append(item);
    }
    return out;
}

CarouselFit fitFor(QSize picture, double frameWidth, double frameHeight)
{
    // For a 368 × 184 frame c is 2: a 400 × 200 picture (a = 2) gives cover, 1000 × 300 (3.33)
    // fitWidth, 300 × 300 (1) fitHeight and 300 × 200 (1.5) contain.
    const double a = double(picture.width()) / double(picture.height());
    const double c = frameWidth / frameHeight;
    // A ratio that is no number (0 × 0) fails every test and ends as contain.
    if (std::abs(a - c) < 0.2)
        return CarouselFit::cover;
    if (a > 1.5 * c)
        return CarouselFit::fitWidth;
    if (1.5 * a < c)
        return CarouselFit::fitHeight;
    return CarouselFit::contain;
}

QString fitName(CarouselFit fit)
{
    switch (fit) {
    case CarouselFit::cover: return u"cover"_s;
    case CarouselFit::fitWidth: return u"fitWidth"_s;
    case CarouselFit::fitHeight: return u"fitHeight"_s;
    case CarouselFit::contain: return u"contain"_s;
    }
    return u"cover"_s;
}

QSizeF drawnSize(QSize picture, CarouselFit fit, QSizeF frame)
{
    // Keeps the divisions below from a zero width or height.
    if (picture.isEmpty() || frame.isEmpty())
        return {};
    // For a 300 × 200 picture in a 368 × 184 frame sx is about 1.23 and sy is 0.92: contain draws
    // 276 × 184, cover about 368 × 245, which overflows the frame.
    const double sx = frame.width() / picture.width();
    const double sy = frame.height() / picture.height();
    double scale = 1;
    switch (fit) {
    case CarouselFit::cover: scale = std::max(sx, sy); break;
    case CarouselFit::fitWidth: scale = sx; break;
    case CarouselFit::fitHeight: scale = sy; break;
    case CarouselFit::contain: scale = std::min(sx, sy); break;
    }
    return {picture.width() * scale, picture.height() * scale};
}

} // namespace CarouselRules

CarouselPictureSource::CarouselPictureSource(QString address, QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), m_address(std::move(address)), m_network(network)
{
}

CarouselPictureSource::~CarouselPictureSource()
{
    // Disconnected first because abort() emits finished(), which would otherwise call finish() on
    // an object being destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void CarouselPictureSource::load()
{
    if (m_reply || m_status == Ready)
        return;
    // The status starts as Loading, so a first load announces nothing here; only a retry goes from
    // Failed back to Loading.
    if (m_status != Loading) {
        m_status = Loading;
        emit changed();
    }
    // Only web addresses: anything else fails as a picture that did not load.
    if (!RichText::allowedPicture(m_address) || !m_network) {
        m_status = Failed;
        emit changed();
        return;
    }
    QNetworkRequest request{QUrl(m_address)};
    // Redirects are followed, except from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_network->get(request);
    connect(m_reply.data(), &QNetworkReply::finished, this, [this, reply = m_reply.data()] { finish(reply); });
}

void CarouselPictureSource::finish(QNetworkReply* reply)
{
    // The one lookup of this address is over: its listener goes with it.
    reply->disconnect(this);
    // Deleted later, not at once, since this runs inside the reply's own signal. Clearing m_reply
    // lets load() start again after a failure.
    reply->deleteLater();
    m_reply = nullptr;
    QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Asks for the size without decoding the pixels; a format that cannot tell it this way counts
    // as failed.
    const QSize size = reader.size();
    if (bytes.isEmpty() || !reader.canRead() || !size.isValid()) {
        m_status = Failed;
        emit changed();
        return;
    }
    // Bytes and size are in place before the status and the signal, because listeners read them
    // while changed() is being emitted.
    m_bytes = std::move(bytes);
    m_size = size;
    m_status = Ready;
    emit changed();
}

QImage CarouselPictureSource::decode(QSize target) const
{
    if (m_status != Ready)
        return {};
    return decode(m_bytes, m_size, target);
}

QImage CarouselPictureSource::decode(QByteArray bytes, QSize size, QSize target)
{
    // The scaled size is set only when the target is smaller on both sides: a 1000 × 500 picture
    // for 500 × 250 is decoded scaled, for 1000 × 300 in full.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Decoded at the size it is drawn, never above the picture's own.
    if (target.isValid() && target.width() < size.width() && target.height() < size.height())
        reader.setScaledSize(target);
    return reader.read();
}

CarouselBannerModel::CarouselBannerModel(QObject* parent) : QObject(parent) {}

CarouselBannerModel::CarouselBannerModel(TimerSource& clock, QObject* parent) : QObject(parent), m_clock(&clock) {}

void CarouselBannerModel::classBegin()
{
    // QML calls this before it assigns any property, so the clock is there when a setter needs it.
    m_clock = engine::contextOf<CarouselServices>(*this).clock;
}

CarouselBannerModel::~CarouselBannerModel()
{
    // Both callbacks capture this, so neither timer may outlive the model. With no timer pending
    // the clock is not touched, and a model that never got one can still be destroyed.
    stopAutoPlay();
    if (m_preload)
        clock().cancel(*m_preload);
}

TimerSource& CarouselBannerModel::clock() const
{
    if (!m_clock)
        qFatal("CarouselBannerModel has no clock");
    return *m_clock;
}

void CarouselBannerModel::setCarousel(const QVariantList& carousel)
{
    if (carousel == m_carousel)
        return;
    m_carousel = carousel;
    emit carouselChanged();
    const QList<CarouselRules::Item> items = CarouselRules::validItems(carousel);
    // The raw list may change while its valid items do not; the page and the running interval then
    // stay as they are.
    if (items == m_items)
        return;
    // Compared before m_items is replaced, announced after, so listeners read the new count.
    const bool counted = items.size() != m_items.size();
    m_items = items;
    emit itemsChanged();
    if (counted)
        emit countChanged();
    // With page 3 shown and the list cut from five items to two, the index returns to 0. Index 0
    // stays without a signal, even for an empty list.
    if (m_currentIndex != 0 && m_currentIndex >= count()) {
        m_currentIndex = 0;
        emit currentIndexChanged();
    }
    if (m_started)
        scheduleAutoPlay();
}

QVariantList CarouselBannerModel::items() const
{
    QVariantList out;
    for (const auto& item : m_items)
        out.append(QVariantMap{{u"image"_s, item.image}, {u"address"_s, item.address},
                               {u"label"_s, LinkOpener::describe(item.address)}});
    return out;
}

void CarouselBannerModel::setFrameWidth(double width)
{
    if (qFuzzyCompare(width, m_frameWidth))
        return;
    // Fits already worked out are not redone for a new width, as measured() passes over them.
    m_frameWidth = width;
    emit frameWidthChanged();
    // Pictures that arrived before the page was laid out are measured now.
    for (CarouselPictureSource* source : std::as_const(m_sources))
        measured(source);
}

void CarouselBannerModel::setTouched(bool touched)
{
    if (touched == m_touched)
        return;
    m_touched = touched;
    emit touchedChanged();
    if (touched)
        stopAutoPlay();
    else if (m_started)
        scheduleAutoPlay();
}

QVariantMap CarouselBannerModel::fits() const
{
    QVariantMap out;
    for (auto it = m_fits.cbegin(); it != m_fits.cend(); ++it)
        out.insert(it.key(), CarouselRules::fitName(it.value()));
    return out;
}

std::optional<CarouselFit> CarouselBannerModel::cachedFit(const QString& image) const
{
    const auto it = m_fits.constFind(image);
    return it == m_fits.cend() ? std::nullopt : std::optional(*it);
}

void CarouselBannerModel::start()
{
    if (m_started)
        return;
    m_started = true;
    // The first picture now, the others a moment later, in order.
    if (!m_items.isEmpty())
        preload(m_items.first().image);
    // The callback reads m_items when it fires, so a list set during the delay is the one loaded.
    m_preload = clock().start(CarouselRules::kPreloadDelay, [this] {
        m_preload.reset();
        for (qsizetype i = 1; i < m_items.size(); ++i)
            preload(m_items[i].image);
    });
    scheduleAutoPlay();
}

void CarouselBannerModel::scheduleAutoPlay()
{
    // Cancelling first keeps at most one auto-play timer pending, however often this is called.
    stopAutoPlay();
    if (m_touched || m_items.isEmpty())
        return;
    m_autoPlay = clock().start(CarouselRules::kAutoPlayInterval, [this] {
        // The id is dropped first because its timer has fired. Scheduling after advance() checks
        // again for a touch or an emptied list that came about during the signal.
        m_autoPlay.reset();
        emit advance();
        scheduleAutoPlay();
    });
}

void CarouselBannerModel::stopAutoPlay()
{
    if (m_autoPlay)
        clock().cancel(*m_autoPlay);
    m_autoPlay.reset();
}

void CarouselBannerModel::pageChanged(int index)
{
    // This also rules out an empty list, which the remainder below could not take. After page 4 of
    // five the next is (4 + 1) % 5 = 0, so the last page loads the first picture.
    if (index < 0 || index >= count())
        return;
    if (index != m_currentIndex) {
        m_currentIndex = index;
        emit currentIndexChanged();
    }
    preload(m_items[(index + 1) % count()].image);
}

QNetworkAccessManager* CarouselBannerModel::network()
{
    // A model made by QML shares its engine's manager; one made in code creates its own once and
    // keeps it as a child.
    if (QQmlEngine* engine = qmlEngine(this))
        return engine->networkAccessManager();
    if (!m_ownNetwork)
        m_ownNetwork = TarnvikHttpOverrides::createHttpClient(this);
    return m_ownNetwork;
}

CarouselPictureSource* CarouselBannerModel::source(const QString& image)
{
    if (auto* found = m_sources.value(image))
        return found;
    auto* created = new CarouselPictureSource(image, network(), this);
    // Stored and connected before load(), which can fail at once and emit changed() during the
    // call. Sources are children of the model and stay in the table until it goes, also when their
    // item has left the list.
    m_sources.insert(image, created);
    connect(created, &CarouselPictureSource::changed, this, [this, created] { measured(created); });
    created->load();
    return created;
}

void CarouselBannerModel::preload(const QString& image)
{
    // A picture that failed already has its source and is not tried again here;
    // CarouselPicture::setSource() does that.
    if (!image.isEmpty() && !m_sources.contains(image))
        (void)source(image);
}

void CarouselBannerModel::measured(CarouselPictureSource* source)
{
    // Worked out once, for the frame as it is when the picture arrives.
    if (source->status() != CarouselPictureSource::Ready || m_fits.contains(source->address()) || m_frameWidth <= 0)
        return;
    // Keyed by address, so items with the same picture share one fit. With no frame width yet the
    // entry is left to setFrameWidth().
    m_fits.insert(source->address(), CarouselRules::fitFor(source->size(), m_frameWidth, CarouselRules::kFrameHeight));
    emit fitsChanged();
}

void CarouselBannerModel::handleTap(const QString& address)
{
    const Millis now = clock().now();
    // Measured from the last accepted tap: of taps at 0, 1500 and 2500 ms the first and third go
    // through, as the ignored one does not extend the wait.
    if (m_lastTap && now - *m_lastTap < CarouselRules::kTapGuard)
        return;
    m_lastTap = now;
    launchUrl(address);
}

void CarouselBannerModel::launchUrl(const QString& address)
{
    // A std::exception thrown on the way ends in the log instead of passing into the caller of
    // handleTap().
    try {
        LinkOpener* opener = LinkOpener::instance();
        if (!LinkOpener::canOpen(address)) {
            commonPrint().log(u"无法打开链接: "_s + LinkOpener::describe(address));
            return;
        }
        (void)opener->open(address);
    } catch (const std::exception& error) {
        commonPrint().log(u"打开链接失败: "_s + QString::fromUtf8(error.what()));
    }
}

} // namespace orv
