#include "bridge/SecureStore.h"

#include "model/CommonPrint.h"

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <optional>

namespace orv {

namespace {

SecureStoreStatus statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError: return SecureStoreStatus::ok;
    case QKeychain::EntryNotFound: return SecureStoreStatus::notFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::NotImplemented: return SecureStoreStatus::unavailable;
    default: return SecureStoreStatus::failed;
    }
}

std::chrono::milliseconds g_limit = KeychainSecureStore::kDefaultLimit;
// Jobs given up on at the limit that have not ended yet.
int g_unanswered = 0;

// Runs a job to its end, or to the limit: none when the keyring did not answer in time (or a job
// given up on earlier still holds it). Jobs start on the next turn of the event loop, so the
// finished signal cannot pass before we wait for it. The job is deleted later, on the event
// loop, so its data is still there for the caller.
QCoro::Task<std::optional<QKeychain::Error>> run(QKeychain::Job* job)
{
    if (g_unanswered > 0) {
        job->deleteLater();
        co_return std::nullopt;
    }
    job->setAutoDelete(false);
    job->start();
    auto finishing = qCoro(job, &QKeychain::Job::finished, g_limit);
    const std::optional<QKeychain::Job*> finished = co_await finishing;
    if (finished) {
        job->deleteLater();
        co_return job->error();
    }
    // Deleting a job under way is not safe: it goes once it ends, and frees the keyring then.
    ++g_unanswered;
    QObject::connect(job, &QKeychain::Job::finished, [] {
        --g_unanswered;
        commonPrint().log(QStringLiteral("The keyring answered again."));
    });
    job->setAutoDelete(true);
    commonPrint().log(QStringLiteral("The keyring did not answer within %1 s; the password is not kept.")
                          .arg(double(g_limit.count()) / 1000.0));
    co_return std::nullopt;
}

SecureStoreStatus statusOf(const std::optional<QKeychain::Error>& error)
{
    return error ? statusOf(*error) : SecureStoreStatus::unavailable;
}

} // namespace

void KeychainSecureStore::setLimit(std::chrono::milliseconds limit)
{
    g_limit = limit;
}

std::chrono::milliseconds KeychainSecureStore::limit()
{
    return g_limit;
}

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<SecureRead> KeychainSecureStore::read(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    auto running = run(job);
    const std::optional<QKeychain::Error> error = co_await running;
    co_return SecureRead{statusOf(error), error == QKeychain::NoError ? job->textData() : QString()};
}

QCoro::Task<SecureStoreStatus> KeychainSecureStore::write(const QString& key, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    auto running = run(job);
    co_return statusOf(co_await running);
}

QCoro::Task<SecureStoreStatus> KeychainSecureStore::remove(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    auto running = run(job);
    co_return statusOf(co_await running);
}

QCoro::Task<SecureRead> InMemorySecureStore::read(const QString& key)
{
    if (!m_available)
        co_return SecureRead{SecureStoreStatus::unavailable, {}};
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        co_return SecureRead{SecureStoreStatus::notFound, {}};
    co_return SecureRead{SecureStoreStatus::ok, *it};
}

QCoro::Task<SecureStoreStatus> InMemorySecureStore::write(const QString& key, const QString& value)
{
    if (!m_available)
        co_return SecureStoreStatus::unavailable;
    m_entries.insert(key, value);
    co_return SecureStoreStatus::ok;
}

QCoro::Task<SecureStoreStatus> InMemorySecureStore::remove(const QString& key)
{
    if (!m_available)
        co_return SecureStoreStatus::unavailable;
    co_return m_entries.remove(key) ? SecureStoreStatus::ok : SecureStoreStatus::notFound;
}

} // namespace orv
