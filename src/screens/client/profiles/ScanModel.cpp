/*
 * Reads QR codes from the camera and reports one outcome through closeRequested. Frames reach
 * onFrame() from the current video sink; one at a time is cropped to the scan window and decoded
 * on a worker, and the first code found goes to finish(). The flags m_decoding, m_finished and
 * m_disposed decide whether a frame is taken and whether the camera may start. The camera also
 * follows the application's active state until the model is disposed.
 */
#include "screens/client/profiles/ScanModel.h"

#include "app/AppController.h"
#include "model/Worker.h"
#include "screens/client/profiles/ProfileActions.h"
#include "screens/client/profiles/ProfileRules.h"
#include "screens/client/profiles/ProfilesContext.h"
#include "services/ScreenSupport.h"

// Must stand before the ZXing header, since it selects the UTF-8 std::string form of text() that
// decode() relies on.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QCamera>
#include <QGuiApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

namespace orv {

ScanModel::ScanModel(const ProfilesContext& context, QObject* parent) : ScanModel(parent)
{
    m_context = checkedProfilesContext(context, *this);
}

void ScanModel::classBegin()
{
    m_context = profilesContextOf(*this);
}

ScanModel::ScanModel(QObject* parent) : QObject(parent)
{
    // This sink belongs to the model and is connected once for its whole life, so frames can be
    // decoded before a page supplies a sink of its own.
    m_ownSink = new QVideoSink(this);
    m_sink = m_ownSink;
    connect(m_ownSink, &QVideoSink::videoFrameChanged, this, &ScanModel::onFrame);
    // Without a video input both session and camera stay null, which the methods below test for.
    if (!QMediaDevices::videoInputs().isEmpty()) {
        m_session = std::make_unique<QMediaCaptureSession>();
        m_camera = new QCamera(QMediaDevices::defaultVideoInput(), this);
        m_session->setCamera(m_camera);
        m_session->setVideoSink(m_sink);
        connect(m_camera, &QCamera::torchModeChanged, this, &ScanModel::torchStateChanged);
    }
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (m_disposed)
            return;
        // Resumed: the camera runs again; inactive: it stops. Hidden or suspended: nothing.
        if (state == Qt::ApplicationActive)
            setRunning(true);
        else if (state == Qt::ApplicationInactive)
            setRunning(false);
    });
}

ScanModel::~ScanModel()
{
    dispose();
}

QVideoSink* ScanModel::videoSink() const
{
    return m_sink;
}

// Null means back to the model's own sink. Only a foreign sink is connected and disconnected here;
// connecting the own one again would deliver its frames twice.
void ScanModel::setVideoSink(QVideoSink* sink)
{
    if (!sink)
        sink = m_ownSink;
    if (m_sink == sink)
        return;
    if (m_sink && m_sink != m_ownSink)
        disconnect(m_sink, nullptr, this, nullptr);
    m_sink = sink;
    if (m_sink != m_ownSink)
        connect(m_sink, &QVideoSink::videoFrameChanged, this, &ScanModel::onFrame);
    if (m_session)
        m_session->setVideoSink(m_sink);
    emit videoSinkChanged();
}

// Having no camera and having a camera without a torch both read as Unavailable.
int ScanModel::torchState() const
{
    if (!m_camera || !m_camera->isTorchModeSupported(QCamera::TorchOn))
        return Unavailable;
    switch (m_camera->torchMode()) {
    case QCamera::TorchOn: return On;
    case QCamera::TorchAuto: return Auto;
    default: return Off;
    }
}

void ScanModel::setPageSize(const QSizeF& size)
{
    if (m_pageSize == size)
        return;
    m_pageSize = size;
    emit pageSizeChanged();
}

QRectF ScanModel::scanWindow() const
{
    // The window is centred: a page of 400 by 800 gives a side of 268, with its left edge at 66
    // and its top at 266.
    const double side = profiles::scanWindowSide(m_pageSize.width());
    return {(m_pageSize.width() - side) / 2, (m_pageSize.height() - side) / 2, side, side};
}

void ScanModel::start()
{
    if (m_disposed)
        return;
    setRunning(true);
}

void ScanModel::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    setRunning(false);
}

// Stopping is always allowed, but starting is refused once the model is disposed or finished, so a
// return to the foreground cannot wake the camera. The active flag changes even when there is no
// camera.
void ScanModel::setRunning(bool running)
{
    if (running && (m_disposed || m_finished))
        return;
    if (m_camera) {
        if (running)
            m_camera->start();
        else
            m_camera->stop();
    }
    if (m_active != running) {
        m_active = running;
        emit activeChanged();
    }
}

void ScanModel::toggleTorch()
{
    if (torchState() == Unavailable)
        return;
    // The camera is not null here, as torchState() would have been Unavailable. Auto counts as not
    // on, so it switches to on.
    m_camera->setTorchMode(m_camera->torchMode() == QCamera::TorchOn ? QCamera::TorchOff : QCamera::TorchOn);
}

void ScanModel::pickFromGallery()
{
    if (m_finished)
        return;
    if (ProfileActions* actions = context().actions)
        detach(actions->addProfileFormQrCode());
}

void ScanModel::close()
{
    finish(std::nullopt);
}

void ScanModel::finish(const std::optional<QString>& result)
{
    if (m_finished)
        return;
    // Set before the camera stops and the signal goes out, so a slot that calls close() in
    // response does not cause a second signal.
    m_finished = true;
    setRunning(false);
    // The second argument separates closing without a result from a result whose text is empty.
    emit closeRequested(result.value_or(QString()), result.has_value());
}

QRect ScanModel::cropFor(const QSize& frameSize, const QSizeF& page, const QRectF& window)
{
    // With no page size yet there is nothing to map through, so the whole frame is used.
    if (frameSize.isEmpty() || page.isEmpty())
        return QRect(QPoint(0, 0), frameSize);
    // The frame is scaled to cover the page and centred; the window maps back through that.
    const double scale = std::max(page.width() / frameSize.width(), page.height() / frameSize.height());
    const double offsetX = (frameSize.width() * scale - page.width()) / 2;
    const double offsetY = (frameSize.height() * scale - page.height()) / 2;
    const QRectF inFrame((window.x() + offsetX) / scale, (window.y() + offsetY) / scale, window.width() / scale,
                         window.height() / scale);
    // Rounding outwards can step past the frame's edge, hence the intersection.
    return inFrame.toAlignedRect().intersected(QRect(QPoint(0, 0), frameSize));
}

std::optional<QString> ScanModel::decode(const QImage& picture)
{
    if (picture.isNull())
        return std::nullopt;
    // The image view below only points at these pixels, so this image has to stay alive until the
    // read is done.
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    // The row stride is passed along because QImage pads rows to four bytes: a width of 335 takes
    // 336 bytes a row.
    const ZXing::ImageView image(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                 int(grey.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(image, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    if (!result.isValid())
        return std::nullopt;
    return QString::fromStdString(result.text());
}

void ScanModel::onFrame(const QVideoFrame& frame)
{
    // One frame at a time: frames that arrive while one is decoded are dropped.
    if (m_decoding || m_finished || m_disposed || !frame.isValid())
        return;
    // Raised before the work is handed off, so the next frame is already turned away;
    // decodeFrame() lowers it.
    m_decoding = true;
    detach(decodeFrame(frame, m_pageSize, scanWindow()));
}

QCoro::Task<> ScanModel::decodeFrame(const QVideoFrame& frame, QSizeF page, QRectF window)
{
    // The model can be destroyed while the worker runs, so this is checked after the wait before
    // any member is touched.
    QPointer<ScanModel> self(this);
    struct Read {
        bool picture = false;
        std::optional<QString> text;
    };
    // The frame (shared, not copied) and the window's geometry go to the worker by value.
    const auto job = [frame, page, window]() -> Read {
        QImage picture = frame.toImage();
        if (picture.isNull())
            return {};
        // Cropping comes first, so a code outside the window is not read and the decoder has fewer
        // pixels to search.
        picture = picture.copy(cropFor(picture.size(), page, window));
        return {true, decode(picture)};
    };
    QCoro::Task<Read> decoding = onWorker<Read>(job);
    const Read read = co_await decoding;
    if (!self)
        co_return;
    // Lowered before the early returns, otherwise one unreadable frame would block all later ones.
    m_decoding = false;
    if (!read.picture)
        co_return;
    const std::optional<QString>& text = read.text;
    // Counts frames that gave a picture, with or without a code in it; frames that could not be
    // converted are left out.
    ++m_decodedFrames;
    emit decodedFramesChanged();
    if (!text)
        co_return;
    // The first code decides: a web address is the result, anything else closes with none.
    finish(AppController::isWebUrl(*text) ? text : std::nullopt);
}

} // namespace orv
