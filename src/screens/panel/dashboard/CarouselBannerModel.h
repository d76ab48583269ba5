#pragma once

// The picture carousel at the top of the dashboard: the valid items of the remote
// configuration's list, one page each; the page shown; auto-play every five seconds (paused
// while touched) on an injectable clock; how each picture is fitted into the frame, worked out
// once from its own proportions; one picture source per address, shared by preloading and the
// pages; and the link opened on a tap, at most once every two seconds.

#include "model/TimerSource.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace orv {

enum class CarouselFit { cover, fitWidth, fitHeight, contain };

namespace CarouselRules {
struct Item {
    QString image;
    QString address;
    bool operator==(const Item&) const = default;
};
// Both texts present; the others get no page and no dot. Input order is kept.
QList<Item> validItems(const QVariantList& items);
// From the picture's ratio a and the frame's ratio c: cover when they are within 0.2, fit width
// for a picture much wider (a > 1.5 c), fit height for one much narrower (1.5 a < c), else contain.
CarouselFit fitFor(QSize picture, double frameWidth, double frameHeight);
QString fitName(CarouselFit fit);
// The size a picture of `picture` pixels is drawn at in the frame with that fit.
QSizeF drawnSize(QSize picture, CarouselFit fit, QSizeF frame);
// The taps closer than this to the last accepted one are ignored.
inline constexpr Millis kTapGuard{2000};
inline constexpr Millis kAutoPlayInterval{5000};
inline constexpr Millis kPreloadDelay{300};
inline constexpr double kFrameHeight = 184;
} // namespace CarouselRules

// One picture address: downloaded once, its size read from its header, its bytes kept for
// decoding at the size the page draws it.
class CarouselPictureSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the carousel")
    Q_PROPERTY(Status status READ status NOTIFY changed)

public:
    enum Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    CarouselPictureSource(QString address, QNetworkAccessManager* network, QObject* parent);
    ~CarouselPictureSource() override;

    QString address() const { return m_address; }
    Status status() const { return m_status; }
    QSize size() const { return m_size; }
    // The picture decoded no larger than needed for `target` pixels; null unless ready.
    QImage decode(QSize target) const;
    // The same from the bytes and size of a ready source; safe on any thread.
    static QImage decode(QByteArray bytes, QSize size, QSize target);
    QByteArray bytes() const { return m_bytes; }
    // Starts loading unless a load is under way or it is there; a failed one is tried again.
    void load();

signals:
    void changed();

private:
    void finish(QNetworkReply* reply);

    QString m_address;
    QPointer<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_bytes;
    QSize m_size;
    Status m_status = Loading;
};

// The clock of auto-play and the tap guard, handed to the engine by the composition or a test.
struct CarouselServices {
    TimerSource* clock = nullptr;
};

class CarouselBannerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The remote configuration's entries: image and address of each.
    Q_PROPERTY(QVariantList carousel READ carousel WRITE setCarousel NOTIFY carouselChanged)
    // The valid entries: image, address and label (what a screen reader says of the link).
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    // The frame's width in logical pixels, as the page is laid out.
    Q_PROPERTY(double frameWidth READ frameWidth WRITE setFrameWidth NOTIFY frameWidthChanged)
    // Held down or dragged: auto-play waits.
    Q_PROPERTY(bool touched READ touched WRITE setTouched NOTIFY touchedChanged)
    // Address → fit name ("cover", "fitWidth", "fitHeight", "contain") of every measured picture.
    Q_PROPERTY(QVariantMap fits READ fits NOTIFY fitsChanged)

public:
    // Made by QML: the clock is its engine's, read in classBegin().
    explicit CarouselBannerModel(QObject* parent = nullptr);
    explicit CarouselBannerModel(TimerSource& clock, QObject* parent = nullptr);
    ~CarouselBannerModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QVariantList carousel() const { return m_carousel; }
    void setCarousel(const QVariantList& carousel);
    QVariantList items() const;
    int count() const { return int(m_items.size()); }
    int currentIndex() const { return m_currentIndex; }
    double frameWidth() const { return m_frameWidth; }
    void setFrameWidth(double width);
    bool touched() const { return m_touched; }
    void setTouched(bool touched);
    QVariantMap fits() const;

    // Inserted into the page: preloading starts and auto-play runs.
    Q_INVOKABLE void start();
    // The page shown is now `index` (auto-play or the user): the next one is loaded ahead.
    Q_INVOKABLE void pageChanged(int index);
    Q_INVOKABLE void handleTap(const QString& address);
    // The source of a picture, created on first need.
    Q_INVOKABLE orv::CarouselPictureSource* source(const QString& image);

    // For tests.
    std::optional<CarouselFit> cachedFit(const QString& image) const;
    int sourceCount() const { return int(m_sources.size()); }

signals:
    void carouselChanged();
    void itemsChanged();
    void countChanged();
    void currentIndexChanged();
    void frameWidthChanged();
    void touchedChanged();
    void fitsChanged();
    // Auto-play: the view turns to the next page.
    void advance();

private:
    TimerSource& clock() const;
    void preload(const QString& image);
    void measured(CarouselPictureSource* source);
    void scheduleAutoPlay();
    void stopAutoPlay();
    void launchUrl(const QString& address);
    QNetworkAccessManager* network();

    QVariantList m_carousel;
    QList<CarouselRules::Item> m_items;
    int m_currentIndex = 0;
    double m_frameWidth = 0;
    bool m_touched = false;
    bool m_started = false;
    std::optional<Millis> m_lastTap;
    QHash<QString, CarouselFit> m_fits;
    QHash<QString, CarouselPictureSource*> m_sources;
    std::optional<TimerSource::Id> m_autoPlay;
    std::optional<TimerSource::Id> m_preload;
    TimerSource* m_clock = nullptr;
    QNetworkAccessManager* m_ownNetwork = nullptr;
};

} // namespace orv
