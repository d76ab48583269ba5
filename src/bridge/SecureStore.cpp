#include "bridge/SecureStore.h"

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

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

// Runs a job to its end. Jobs start on the next turn of the event loop, so the finished signal
// cannot pass before we wait for it.
QCoro::Task<QKeychain::Error> run(QKeychain::Job* job)
{
    std::unique_ptr<QKeychain::Job, void (*)(QKeychain::Job*)> owner(job, [](QKeychain::Job* j) { j->deleteLater(); });
    job->setAutoDelete(false);
    job->start();
    auto finishing = qCoro(job, &QKeychain::Job::finished);
    co_await finishing;
    co_return job->error();
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<SecureRead> KeychainSecureStore::read(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    auto running = run(job);
    const auto error = co_await running;
    // The job is deleted later, on the event loop, so its data is still there.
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
