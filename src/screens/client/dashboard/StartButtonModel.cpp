/*
 * Keeps the state a start button displays apart from the real running state and brings the two
 * together from either side. A press flips the displayed state at once and leaves the real start
 * or stop to the event loop's next turn, while a change made elsewhere arrives through the
 * running-state selector and is adopted a turn later. Both paths end in setIsStart(), whose flag
 * tells the view whether a press was the cause. The pill's geometry is plain arithmetic on text
 * widths the view measures and hands in.
 */
#include "screens/client/dashboard/StartButtonModel.h"

#include "screens/client/ClientOperations.h"
#include "screens/client/import/SubscriptionStatus.h"

#include "app/Providers.h"
#include "app/Selectors.h"
#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "model/Other.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace orv {

using namespace Qt::StringLiterals;

namespace StartButtonRules {

// The running text unfolds as v grows, the connect label as v falls. A running text of 120 at v =
// 1 wants 90 + 0.9 × 120 = 198; a screen 200 wide caps that at 160. On a screen 100 wide the cap
// would be 80, so the outer max restores 90.
double width(bool isStart, double v, double runTimeTextWidth, double connectTextWidth, double screenWidth)
{
    const double wanted
        = std::max(kMinWidth, kMinWidth + 0.9 * (isStart ? runTimeTextWidth * v : connectTextWidth * (1 - v)));
    return std::max(kMinWidth, std::min(wanted, 0.8 * screenWidth));
}

double reservedWidth(double measured, double minimum)
{
    // With a minimum of 120, a measured 60 stays at 120 and a measured 95 becomes 135.
    return std::max(minimum, measured + 40);
}

} // namespace StartButtonRules

StartButtonModel::StartButtonModel(QObject* parent) : ClientViewModel(parent) {}

StartButtonModel::StartButtonModel(const ClientContext& context, QObject* parent) : ClientViewModel(context, parent)
{
    StartButtonModel::follow();
}

void StartButtonModel::follow()
{
    m_isStart = providers().runTime.isStart();
    m_lastVisible = isVisible();
    // Both sources change for reasons that leave the visibility alone, so the last result is
    // compared and only a real flip is signalled.
    const auto visibility = [this] {
        if (isVisible() == m_lastVisible)
            return;
        m_lastVisible = isVisible();
        emit visibleChanged();
    };
    connect(&selectors().startButtonSelectorState, &Observable::changed, this, visibility);
    connect(&subscriptionStatusProvider(), &Observable::changed, this, visibility);
    (void)selectors().isStartSlice.value();
    connect(&selectors().isStartSlice, &Observable::changed, this, &StartButtonModel::followRunning);
    connect(&providers().runTime, &Observable::changed, this, &StartButtonModel::runTimeTextChanged);
    // The label is another text in another language: measured again, shown again.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this, [this] {
        // The old widths stay in use until measureTexts() delivers new ones; clearing the flag is
        // what lets it accept them.
        m_textWidthsMeasured = false;
        emit widthsChanged();
        emit runTimeTextChanged();
    });
}

bool StartButtonModel::isVisible() const
{
    const auto& state = selectors().startButtonSelectorState.value();
    return state.isInit && state.hasProfile && subscriptionStatusProvider().state().isValid;
}

bool StartButtonModel::hasRunTime() const
{
    return providers().runTime.state().has_value();
}

QString StartButtonModel::runTimeText() const
{
    const auto& runTime = providers().runTime.state();
    return runTime ? Other::getTimeText(*runTime) : appLocalizations().openConnect();
}

void StartButtonModel::setIsStart(bool value, bool fromPress)
{
    if (m_isStart == value)
        return;
    // Stored before the signals, so that their handlers already read the new state.
    m_isStart = value;
    emit isStartChanged();
    emit toggled(fromPress);
}

QString StartButtonModel::press()
{
    const bool wasStart = m_isStart;
    QString snack = wasStart ? u"正在断开加速..."_s : u"正在连接加速网络..."_s;
    // Out of step with the real state: the listener brings the button back.
    if (m_isStart != providers().global.appState.runTime.has_value())
        return snack;
    const bool newValue = !m_isStart;
    setIsStart(newValue, true);
    QPointer<StartButtonModel> self(this);
    // The target is captured by value: the deferred step applies what this press decided, even if
    // m_isStart changes before it runs.
    QTimer::singleShot(0, this, [self, newValue] {
        if (!self)
            return;
        if (auto* operations = self->operations())
            operations->updateStatus(newValue);
        // Starting also switches the system proxy on, stopping switches it off.
        self->providers().networkSetting.updateState([newValue](NetworkProps props) {
            props.systemProxy = newValue;
            return props;
        });
    });
    return snack;
}

void StartButtonModel::followRunning()
{
    const bool running = selectors().isStartSlice.value();
    if (running == m_isStart)
        return;
    // After the frame, and only if it is still out of step then.
    QPointer<StartButtonModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Read again instead of captured, because a quick start and stop may have cancelled out by
        // now.
        const bool now = self->selectors().isStartSlice.value();
        if (now != self->m_isStart)
            self->setIsStart(now, false);
    });
}

void StartButtonModel::measureTexts(double runTimeMeasured, double connectMeasured)
{
    if (m_textWidthsMeasured)
        return;
    m_runTimeTextWidth = StartButtonRules::reservedWidth(runTimeMeasured, 120);
    m_connectTextWidth = StartButtonRules::reservedWidth(connectMeasured, 100);
    m_textWidthsMeasured = true;
    emit widthsChanged();
}

double StartButtonModel::pillWidth(bool isStart, double v, double runTimeTextWidth, double connectTextWidth,
                                     double screenWidth) const
{
    return StartButtonRules::width(isStart, v, runTimeTextWidth, connectTextWidth, screenWidth);
}

} // namespace orv
