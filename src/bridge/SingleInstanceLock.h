#pragma once

// Keeps a second copy of the client from running: an exclusive, non-blocking advisory lock on
// the lock file, held until the process ends.

#include <QString>

namespace orv {

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    static SingleInstanceLock& instance();

    // True when this process now holds the lock (also when it held it already); false at once
    // when another holder has it or the file cannot be opened.
    bool acquire(const QString& lockFilePath);
    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1; // the open lock file while the lock is held
};

inline SingleInstanceLock& singleInstanceLock()
{
    return SingleInstanceLock::instance();
}

} // namespace orv
