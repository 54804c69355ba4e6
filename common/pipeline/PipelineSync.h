#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <pthread.h>

#if defined(__SANITIZE_THREAD__)
#define CORVIDA_PIPELINE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVIDA_PIPELINE_TSAN 1
#endif
#endif

#ifdef CORVIDA_PIPELINE_TSAN
#include <sanitizer/tsan_interface.h>
#endif

// Qt's mutexes, semaphores and wait conditions do their work inside a library
// that the thread sanitizer does not see into. The pipeline goes through these
// helpers so that, in a sanitizer build, every hand-off it relies on is visible;
// in any other build they are the plain Qt calls.
namespace pipelinesync {

inline void acquired(const void *sync)
{
#ifdef CORVIDA_PIPELINE_TSAN
    __tsan_acquire(const_cast<void *>(sync));
#else
    Q_UNUSED(sync)
#endif
}

inline void releasing(const void *sync)
{
#ifdef CORVIDA_PIPELINE_TSAN
    __tsan_release(const_cast<void *>(sync));
#else
    Q_UNUSED(sync)
#endif
}

// Scoped lock of a QMutex, with the wait on a condition that goes with it.
class Locker
{
public:
    explicit Locker(QMutex &mutex) : m(mutex) { relock(); }
    // Not locked yet: relock() or tryLock() takes it.
    enum Defer { Deferred };
    Locker(QMutex &mutex, Defer) : m(mutex) {}
    ~Locker()
    {
        if (locked)
            unlock();
    }
    Locker(const Locker &) = delete;
    Locker &operator=(const Locker &) = delete;

    void relock()
    {
        m.lock();
        acquired(&m);
        locked = true;
    }
    bool tryLock()
    {
        if (!m.tryLock())
            return false;
        acquired(&m);
        locked = true;
        return true;
    }
    void unlock()
    {
        locked = false;
        releasing(&m);
        m.unlock();
    }
    void wait(QWaitCondition &condition)
    {
        releasing(&m);
        condition.wait(&m);
        acquired(&m);
    }
    // False when the time ran out first.
    bool wait(QWaitCondition &condition, qint64 ms)
    {
        releasing(&m);
        const bool woken = condition.wait(&m, ms > 0 ? static_cast<unsigned long>(ms) : 0);
        acquired(&m);
        return woken;
    }

private:
    QMutex &m;
    bool locked = false;
};

inline void acquire(QSemaphore &semaphore, int n)
{
    semaphore.acquire(n);
    acquired(&semaphore);
}

inline bool tryAcquire(QSemaphore &semaphore, int n)
{
    if (!semaphore.tryAcquire(n))
        return false;
    acquired(&semaphore);
    return true;
}

// Waits at most timeoutMs for the n permits.
inline bool tryAcquire(QSemaphore &semaphore, int n, int timeoutMs)
{
    if (!semaphore.tryAcquire(n, timeoutMs))
        return false;
    acquired(&semaphore);
    return true;
}

inline void release(QSemaphore &semaphore, int n)
{
    releasing(&semaphore);
    semaphore.release(n);
}

// QThread::wait() is invisible too. A thread started through startThread and
// ended through joinThread orders everything done on it before what the
// joining thread does next (deleting the objects that lived on it).
inline void startThread(QThread *thread)
{
    QObject::connect(thread, &QThread::finished, thread, [thread] { releasing(thread); }, Qt::DirectConnection);
    thread->start(QThread::InheritPriority);
}

inline void joinThread(QThread *thread)
{
    thread->wait();
    acquired(thread);
}

// Names the calling thread as the system shows it (top -H, /proc): a pool
// thread takes the name of the loop it runs. The system keeps 15 bytes.
inline void nameThisThread(const QString &name)
{
    pthread_setname_np(pthread_self(), name.toUtf8().left(15).constData());
}

} // namespace pipelinesync
