#pragma once

// The requests and logs pages: a list that the state layer extends many times a second. The
// incoming list reaches the view at most once per 300 ms (the engine's throttler, after the next
// frame), equal lists change nothing, and rows have fixed extents measured once per key and
// content width.

#include "screens/client/live/LivePage.h"

#include "model/FixedList.h"
#include "model/TimerSource.h"
#include "model/Timing.h"

namespace orv {

class LiveFeed : public orv::LivePage {
    Q_OBJECT
    QML_ANONYMOUS
    // The width row texts are laid out in; any change forgets every measured height.
    Q_PROPERTY(double contentWidth READ contentWidth WRITE setContentWidth NOTIFY contentWidthChanged)
    // Times the view took a new list so far.
    Q_PROPERTY(int updateCount READ updateCount NOTIFY updateCountChanged)

public:
    static constexpr Millis kThrottle{300};

    // QML's: see LivePage; the throttler is its engine's LiveContext's, read in classBegin().
    LiveFeed(PageLabel label, QString throttleTag, QObject* parent);
    // `throttler` outlives the page.
    LiveFeed(PageLabel label, QString throttleTag, Selectors& selectors, LivePorts* ports, Throttler& throttler,
             QObject* parent);
    void classBegin() override;

    double contentWidth() const { return m_contentWidth; }
    void setContentWidth(double width);
    int updateCount() const { return m_updateCount; }
    // Row measurements so far (each one lays a text out).
    int measureCount() const { return m_measureCount; }
    void dispose() override;

signals:
    void contentWidthChanged();
    void updateCountChanged();

protected:
    // A newer list may be waiting: the copy runs when the throttle's window closes.
    void requestCopy();
    // Takes the latest list when it differs from the shown one; true when it did.
    virtual bool copyLatest() = 0;
    virtual void clearHeights() = 0;
    // The laid-out height of `text` in `font` at the content width.
    double measure(const QString& text, const QFont& font, double maxWidth);

private:
    Throttler* m_throttler = nullptr;
    QString m_tag;
    double m_contentWidth = 0;
    int m_updateCount = 0;
    int m_measureCount = 0;
};

} // namespace orv
