#pragma once

// The start button's logic: when it shows, what a press does, the state it displays and how it
// follows starts and stops made elsewhere, its run-time text and its geometry.

#include "screens/client/ClientViewModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orv {

namespace StartButtonRules {
inline constexpr double kMinWidth = 90;
// The pill's width at animation value `v` (0 stopped look, 1 running look), between 90 and
// 0.8 × the screen width (never below 90).
double width(bool isStart, double v, double runTimeTextWidth, double connectTextWidth, double screenWidth);
// The width reserved for a measured text: at least `minimum`, else the text plus 40.
double reservedWidth(double measured, double minimum);
} // namespace StartButtonRules

class StartButtonModel : public orv::ClientViewModel {
    Q_OBJECT
    QML_ELEMENT
    // Initialised, a profile exists and the subscription is valid.
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    // The state the button shows.
    Q_PROPERTY(bool isStart READ isStart NOTIFY isStartChanged)
    // "HH:MM:SS" of the run time, or the connect label while there is none.
    Q_PROPERTY(QString runTimeText READ runTimeText NOTIFY runTimeTextChanged)
    Q_PROPERTY(bool hasRunTime READ hasRunTime NOTIFY runTimeTextChanged)
    Q_PROPERTY(double runTimeTextWidth READ runTimeTextWidth NOTIFY widthsChanged)
    Q_PROPERTY(double connectTextWidth READ connectTextWidth NOTIFY widthsChanged)
    Q_PROPERTY(bool textWidthsMeasured READ textWidthsMeasured NOTIFY widthsChanged)

public:
    // QML's: it reads its engine's context in classBegin().
    explicit StartButtonModel(QObject* parent = nullptr);
    explicit StartButtonModel(const ClientContext& context, QObject* parent = nullptr);

    bool isVisible() const;
    bool isStart() const { return m_isStart; }
    QString runTimeText() const;
    bool hasRunTime() const;
    double runTimeTextWidth() const { return m_runTimeTextWidth; }
    double connectTextWidth() const { return m_connectTextWidth; }
    bool textWidthsMeasured() const { return m_textWidthsMeasured; }

    // The press: switches the shown state and, a moment later, the proxy and the system proxy.
    // Returns the snack text shown after it, also for a press that was ignored because the
    // button was out of step with the real state.
    Q_INVOKABLE QString press();
    // The measured widths of the zero run time and of the connect label (once per language).
    Q_INVOKABLE void measureTexts(double runTimeMeasured, double connectMeasured);
    // The pill's width for these inputs; QML passes every one, so its binding follows them.
    Q_INVOKABLE double pillWidth(bool isStart, double v, double runTimeTextWidth, double connectTextWidth,
                                 double screenWidth) const;

signals:
    void visibleChanged();
    void isStartChanged();
    void runTimeTextChanged();
    void widthsChanged();
    // Rebuild with the new state: run the animation towards it, recompute the colours.
    void toggled(bool fromPress);

private:
    void follow() override;
    void followRunning();
    void setIsStart(bool value, bool fromPress);

    bool m_isStart = false;
    bool m_lastVisible = false;
    double m_runTimeTextWidth = 120;
    double m_connectTextWidth = 100;
    bool m_textWidthsMeasured = false;
};

} // namespace orv
