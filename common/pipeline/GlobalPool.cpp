#include "common/pipeline/GlobalPool.h"

#include <QThreadPool>

namespace utils {

QThreadPool *globalPool()
{
    if (QThreadPool *pool = QThreadPool::globalInstance())
        return pool;
    // Never deleted: work still running at exit must not be waited for there.
    static QThreadPool *const own = new QThreadPool;
    return own;
}

} // namespace utils
