/*
 * Masks each line first, then offers it to two outputs: the debug stream, if the category allows
 * it, and the attached sink. With no sink the line waits in a bounded backlog, which the next
 * attachSink empties in order. One recursive mutex guards the sink, the backlog and the service
 * flag.
 */
#include "model/CommonPrint.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUrl>

namespace orv {

Q_LOGGING_CATEGORY(lcClient, "orvane.client")
Q_LOGGING_CATEGORY(lcPanelHttp, "orvane.panel.http")
Q_LOGGING_CATEGORY(lcCoreLink, "orvane.core.link")
Q_LOGGING_CATEGORY(lcProfiles, "orvane.profiles")
Q_LOGGING_CATEGORY(lcCoreProcess, "orvane.core.process")

CommonPrint& CommonPrint::instance()
{
    static CommonPrint print;
    return print;
}

QString CommonPrint::redactUrl(const QString& url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return parsed.scheme().isEmpty() ? QStringLiteral("<url>") : parsed.scheme() + QStringLiteral("://");
    return parsed.scheme() + QStringLiteral("://") + parsed.host();
}

QString CommonPrint::redact(const QString& text)
{
    static const QRegularExpression url(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.-]*://[^\s"'<>]+)"));
    // The scheme word is matched along with the value, or the mask would stop at it:
    // "Authorization: Bearer abc" becomes "Authorization: ***", not "Authorization: *** abc".
    static const QRegularExpression authorization(
        QStringLiteral(R"(((?:proxy-)?authorization["']?\s*[:=]\s*["']?)(?:(?:basic|bearer|digest)\s+)?[^\s"',;}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // The value ends at a separator, so "token=abc&x=1" becomes "token=***&x=1".
    static const QRegularExpression secret(
        QStringLiteral(R"(((?:password|passwd|token|auth_data|secret)["']?\s*[:=]\s*["']?)[^\s"',;&}]+)"),
        QRegularExpression::CaseInsensitiveOption);

    QString out;
    qsizetype last = 0;
    // Text between matches is copied unchanged; last marks the end of the previous match.
    for (auto it = url.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += redactUrl(m.captured());
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    out.replace(authorization, QStringLiteral("\\1***"));
    out.replace(secret, QStringLiteral("\\1***"));
    return out;
}

void CommonPrint::log(const QString& text)
{
    log(lcClient(), text);
}

void CommonPrint::log(const QLoggingCategory& category, const QString& text)
{
    const QString line = QStringLiteral("[Client] ") + redact(text);
    if (category.isDebugEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).debug().noquote() << line;
    const QMutexLocker lock(&m_mutex);
    // In the service, lines are dropped here, neither handed on nor kept for later.
    if (m_isService)
        return;
    if (m_sink) {
        m_sink(line);
        return;
    }
    if (m_backlog.size() >= kBacklog)
        m_backlog.removeFirst();
    m_backlog.append(line);
}

void CommonPrint::attachSink(Sink sink)
{
    const QMutexLocker lock(&m_mutex);
    m_sink = std::move(sink);
    // An empty sink leaves the backlog in place for the next one.
    if (!m_sink)
        return;
    const QStringList backlog = std::exchange(m_backlog, {});
    for (const auto& line : backlog)
        m_sink(line);
}

void CommonPrint::detachSink()
{
    const QMutexLocker lock(&m_mutex);
    m_sink = nullptr;
}

void CommonPrint::setIsService(bool isService)
{
    const QMutexLocker lock(&m_mutex);
    m_isService = isService;
}

} // namespace orv
