#include "screens/settings/app/HotKeyModel.h"

#include "model/Detach.h"
#include "screens/settings/app/HotKeyRules.h"

#include "screens/settings/app/SettingsPorts.h"
#include "app/Providers.h"
#include "bridge/PlatformHelpers.h"
#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

namespace orv {

namespace {

QString actionTitle(HotAction action)
{
    const auto name = enumName(action);
    return AppLocalizations::messageByKey(QStringLiteral("action_") + QString::fromLatin1(name.data(), qsizetype(name.size())));
}

} // namespace

HotKeyFragmentModel::HotKeyFragmentModel(QObject* parent) : SettingsPageModel(parent) {}

void HotKeyFragmentModel::follow()
{
    refresh();
    connect(&providers().hotKeyActions, &Observable::changed, this, &HotKeyFragmentModel::refresh);
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            [this] {
                m_subtitles.clear();
                refresh();
            });
}

QStringList HotKeyFragmentModel::titles() const
{
    QStringList out;
    for (HotAction action : enumValues<HotAction>())
        out.append(actionTitle(action));
    return out;
}

void HotKeyFragmentModel::refresh()
{
    const QList<HotKeyAction> stored = providers().hotKeyActions.state();
    const QString none = appLocalizations().noHotKey();
    QStringList next;
    for (HotAction action : enumValues<HotAction>())
        next.append(HotKeyRules::subtitle(HotKeyRules::bindingOf(stored, action), none));
    if (next == m_subtitles)
        return;
    m_subtitles = next;
    emit textsChanged();
}

HotKeyRecorderModel::HotKeyRecorderModel(QObject* parent) : SettingsPageModel(parent) {}

HotKeyRecorderModel::~HotKeyRecorderModel()
{
    stop();
}

void HotKeyRecorderModel::setAction(int index)
{
    const auto actions = enumValues<HotAction>();
    if (index < 0 || index >= int(actions.size()))
        return;
    m_working = HotKeyRules::bindingOf(providers().hotKeyActions.state(), actions[std::size_t(index)]);
    emit actionChanged();
    emit workingChanged();
}

QString HotKeyRecorderModel::title() const
{
    return actionTitle(m_working.action);
}

QStringList HotKeyRecorderModel::modifierLabels() const
{
    return hasKey() ? HotKeyRules::modifierLabels(m_working) : QStringList();
}

QString HotKeyRecorderModel::keyLabel() const
{
    return hasKey() ? KeyboardKeyExt::label(quint32(*m_working.key)) : QString();
}

void HotKeyRecorderModel::start()
{
    if (m_started)
        return;
    m_started = true;
    qApp->installEventFilter(this);
    settingsPorts().setHotKeysSuspended(true);
}

void HotKeyRecorderModel::stop()
{
    if (!m_started)
        return;
    m_started = false;
    qApp->removeEventFilter(this);
    settingsPorts().setHotKeysSuspended(false);
}

void HotKeyRecorderModel::confirm()
{
    stop();
    const QList<HotKeyAction> stored = providers().hotKeyActions.state();
    const AppLocalizations& l = appLocalizations();
    switch (HotKeyRules::check(stored, m_working)) {
    case HotKeyRules::Verdict::incorrect:
        detach(global().showMessage(l.tip(), l.inputCorrectHotkey()));
        return;
    case HotKeyRules::Verdict::conflict:
        detach(global().showMessage(l.tip(), l.hotkeyConflict()));
        return;
    case HotKeyRules::Verdict::store:
        break;
    }
    settingsPorts().updateOrAddHotKeyAction(m_working);
}

void HotKeyRecorderModel::remove()
{
    stop();
    settingsPorts().updateOrAddHotKeyAction(HotKeyAction{.action = m_working.action});
}

void HotKeyRecorderModel::keyPressed(quint32 physicalKey, Qt::KeyboardModifiers modifiers)
{
    m_held.insert(physicalKey);
    // Keys held since before the dialog opened are known only by the modifier state.
    QSet<quint32> held = m_held;
    const std::pair<Qt::KeyboardModifier, KeyboardModifier> flags[] = {
        {Qt::AltModifier, KeyboardModifier::alt},
        {Qt::ControlModifier, KeyboardModifier::control},
        {Qt::MetaModifier, KeyboardModifier::meta},
        {Qt::ShiftModifier, KeyboardModifier::shift}};
    for (const auto& [flag, modifier] : flags) {
        const QList<quint32> own = modifierPhysicalKeys(modifier);
        const bool known = std::any_of(own.begin(), own.end(), [&](quint32 k) { return held.contains(k); });
        if ((modifiers & flag) && !known)
            held.insert(own.first());
    }
    const HotKeyAction next = HotKeyRules::record(m_working, held, physicalKey);
    m_working = next;
    emit workingChanged();
}

void HotKeyRecorderModel::keyReleased(quint32 physicalKey)
{
    m_held.remove(physicalKey);
}

bool HotKeyRecorderModel::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken, so that no shortcut of the window acts on the key.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // The window sees each key first; what it is handed on to is the same key again.
        if (qobject_cast<QWindow*>(watched)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // A key without a usage of its own is not taken: the dialog goes on showing what it
            // showed, and no two such keys can end up as one binding.
            if (const std::optional<quint32> physical = HotKeyRules::physicalKeyOfX11(key->nativeScanCode())) {
                if (event->type() == QEvent::KeyPress)
                    keyPressed(*physical, key->modifiers());
                else if (!key->isAutoRepeat())
                    keyReleased(*physical);
            }
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace orv
