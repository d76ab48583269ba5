#pragma once

// The QR scanner: the camera's frames arrive in a video sink; one frame at a time is cropped to
// the scan window and decoded on a worker. The first code closes the page once: with its text
// when it is a web address, with nothing otherwise; later codes and the gallery button do
// nothing after that. The camera runs while the application is active. Without a camera the
// page shows its no-camera state and the torch is unavailable.

#include "screens/client/profiles/ProfilesContext.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;


namespace orv {

class ScanModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(bool hasCamera READ hasCamera NOTIFY cameraChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(int torchState READ torchState NOTIFY torchStateChanged)
    Q_PROPERTY(QSizeF pageSize READ pageSize WRITE setPageSize NOTIFY pageSizeChanged)
    Q_PROPERTY(QRectF scanWindow READ scanWindow NOTIFY pageSizeChanged)
    Q_PROPERTY(bool finished READ isFinished NOTIFY closeRequested)
    Q_PROPERTY(int decodedFrames READ decodedFrames NOTIFY decodedFramesChanged)

public:
    enum TorchState { Unavailable, Off, On, Auto };
    Q_ENUM(TorchState)

    // Made by QML: the context is its engine's, read in classBegin().
    explicit ScanModel(QObject* parent = nullptr);
    explicit ScanModel(const ProfilesContext& context, QObject* parent = nullptr);
    ~ScanModel() override;
    void classBegin() override;
    void componentComplete() override {}

    QVideoSink* videoSink() const;
    void setVideoSink(QVideoSink* sink);
    bool hasCamera() const { return m_camera != nullptr; }
    bool active() const { return m_active; }
    int torchState() const;
    QSizeF pageSize() const { return m_pageSize; }
    void setPageSize(const QSizeF& size);
    QRectF scanWindow() const;
    bool isFinished() const { return m_finished; }
    int decodedFrames() const { return m_decodedFrames; }

    // Created: the camera starts (when there is one); disposed: it stops for good.
    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();
    Q_INVOKABLE void toggleTorch();
    // The gallery button: pick a QR image, which adds its address as a profile.
    Q_INVOKABLE void pickFromGallery();
    // The close button.
    Q_INVOKABLE void close();

    // The part of a frame of `frameSize` under the scan window, the frame drawn to cover the page.
    static QRect cropFor(const QSize& frameSize, const QSizeF& page, const QRectF& window);
    // The text of the first QR code in the picture, if any.
    static std::optional<QString> decode(const QImage& picture);

signals:
    void videoSinkChanged();
    void cameraChanged();
    void activeChanged();
    void torchStateChanged();
    void pageSizeChanged();
    void decodedFramesChanged();
    // Once: the page closes with the address, or with nothing (an empty text).
    void closeRequested(const QString& result, bool hasResult);

private:
    void onFrame(const QVideoFrame& frame);
    // Converted, cropped to the scan window and decoded on a worker thread.
    QCoro::Task<> decodeFrame(const QVideoFrame& frame, QSizeF page, QRectF window);
    void setRunning(bool running);
    void finish(const std::optional<QString>& result);

    std::unique_ptr<QMediaCaptureSession> m_session;
    QCamera* m_camera = nullptr;
    QPointer<QVideoSink> m_sink;
    QVideoSink* m_ownSink = nullptr;
    QSizeF m_pageSize;
    bool m_active = false;
    bool m_disposed = false;
    bool m_decoding = false;
    bool m_finished = false;
    int m_decodedFrames = 0;
    const ProfilesContext& context() const { return m_context; }

    ProfilesContext m_context;
};

} // namespace orv
