/*
 * Gives QML one object through which the proxy screens choose nodes, start delay tests and ask the
 * display rules. Changes go out through the context's actions, and when there are none those calls
 * do nothing. Delays cross the QML border as variants and are turned back into optional numbers
 * before ProxyRules judges them. The only state held here is what has to survive a closed sheet.
 */
#include "screens/client/proxies/ProxyScreen.h"

#include "screens/client/proxies/DelayTest.h"
#include "screens/client/proxies/ProxyActions.h"
#include "screens/client/proxies/ProxyRules.h"

#include "app/Selectors.h"
#include "l10n/AppLocalizations.h"
#include "model/Detach.h"
#include "widgets/EngineContext.h"
#include "widgets/Measure.h"

#include <QQmlEngine>

using namespace Qt::Literals::StringLiterals;

namespace orv {

// Selectors are checked here, so later readers may dereference them without a test. Actions may be
// null, and code that uses them checks first.
const ProxyContext& proxyContextOf(const QObject& viewModel)
{
    const ProxyContext& context = engine::contextOf<ProxyContext>(viewModel);
    (void)engine::required(context.selectors, viewModel, "selectors");
    return context;
}

ProxyScreen* ProxyScreen::create(QQmlEngine* engine, QJSEngine*)
{
    // The engine owns it and deletes it with its other singletons.
    return new ProxyScreen(engine::contextOf<ProxyContext>(*engine, "ProxyScreen"));
}

ProxyScreen::ProxyScreen(const ProxyContext& context, QObject* parent) : QObject(parent), m_actions(context.actions) {}

void ProxyScreen::rememberCurrentGroup()
{
    if (!m_actions)
        return;
    const std::optional<QString> name = m_actions->getCurrentGroupName();
    // With no current group, or an empty name, the last remembered one stays. The signal goes out
    // only on a real change.
    if (name && !name->isEmpty() && *name != m_lastGroupName) {
        m_lastGroupName = *name;
        emit lastGroupNameChanged();
    }
}

double ProxyScreen::itemHeight(int cardType) const
{
    Measure* measure = Measure::instance();
    return ProxyRules::itemHeight(ProxyCardType(cardType), measure->bodyMediumHeight(), measure->bodySmallHeight(),
                                  measure->labelSmallHeight());
}

bool ProxyScreen::pick(const QString& groupName, const QString& proxyName, int groupType)
{
    if (!m_actions)
        return false;
    // Only a Selector group takes a choice by hand; for other kinds nothing is changed and
    // nodePicked is not emitted.
    if (GroupType(groupType) != GroupType::Selector) {
        m_actions->showNotifier(AppLocalizations::messageByKey(u"notSelectedTip"_s));
        return false;
    }
    // The selection map is updated before the debounced change is requested, and true means the
    // choice was handed on, not that the change has finished.
    m_actions->updateCurrentSelectedMap(groupName, proxyName);
    m_actions->changeProxyDebounce(groupName, proxyName);
    emit nodePicked();
    return true;
}

void ProxyScreen::toPage(int index)
{
    if (m_actions)
        m_actions->toPage(index);
}

void ProxyScreen::testProxy(const QString& proxyName, const QString& testUrl)
{
    if (!m_actions)
        return;
    const Proxy proxy{.name = proxyName, .type = {}, .now = std::nullopt};
    // An empty address from QML means that none was given, so it becomes none rather than an empty
    // address.
    const std::optional<QString> url = testUrl.isEmpty() ? std::nullopt : std::optional(testUrl);
    // Runs on by itself; the result lands in the delay state.
    detach(proxyDelayTest(*m_actions, proxy, url));
}

double ProxyScreen::sheetSnap(double extent)
{
    return ProxyRules::sheetSnap(extent);
}

int ProxyScreen::delayCell(const QVariant& delay)
{
    return int(ProxyRules::delayCell(delayFromVariant(delay)));
}

QString ProxyScreen::cardDelayText(const QVariant& delay)
{
    return ProxyRules::cardDelayText(delayFromVariant(delay));
}

QColor ProxyScreen::cardDelayColor(const QVariant& delay)
{
    return QColor::fromRgba(ProxyRules::cardDelayColor(delayFromVariant(delay)));
}

QVariant delayToVariant(const std::optional<int>& delay)
{
    return delay ? QVariant(*delay) : QVariant();
}

std::optional<int> delayFromVariant(const QVariant& delay)
{
    if (!delay.isValid() || delay.isNull())
        return std::nullopt;
    // toInt gives 0 on failure, and 0 is the spinner's value; without the flag, text that is no
    // number would show as a running test.
    bool ok = false;
    const int value = delay.toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace orv
