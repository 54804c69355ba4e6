/*
 * Lets Qwt draw a curve straight from the sweep arrays while the worker writes them. A draw holds
 * the arrays' mutex for its whole span. A per-thread record lets the bounding-box query made
 * inside that draw pass without locking the same mutex a second time.
 */
#include "acquisition/display/SweepCurve.h"

#include "common/pipeline/PipelineSync.h"

namespace {
// The array set this thread last locked through SweepLock, or null.
thread_local const SweepArrays *heldHere = nullptr;
}

SweepLock::SweepLock(const SweepArrays &arrays) : arrays(&arrays), previous(heldHere)
{
    // On re-entry for the same set this guard does nothing, and its destructor skips the unlock.
    if (previous == &arrays) {
        this->arrays = nullptr;
        return;
    }
    arrays.mutex.lock();
    pipelinesync::acquired(&arrays.mutex);
    heldHere = &arrays;
}

SweepLock::~SweepLock()
{
    if (!arrays)
        return;
    heldHere = previous;
    pipelinesync::releasing(&arrays->mutex);
    arrays->mutex.unlock();
}

SweepSeries::SweepSeries(const SweepArrays &arrays, unsigned int curve)
    : arrays(arrays), values(arrays.curve(curve))
{
}

size_t SweepSeries::size() const
{
    // Read without the lock; the atomic makes a call from any thread well defined.
    return arrays.points.load(std::memory_order_relaxed);
}

QPointF SweepSeries::sample(size_t i) const
{
    return QPointF(arrays.time[i], values[i]);
}

QRectF SweepSeries::boundingRect() const
{
    const SweepLock lock(arrays);
    return qwtBoundingRect(*this);
}

SweepCurve::SweepCurve(const QString &title, const SweepArrays &arrays, unsigned int curve,
                       std::function<void()> gone)
    : QwtPlotCurve(title), arrays(arrays), gone(std::move(gone))
{
    setData(new SweepSeries(arrays, curve));
}

SweepCurve::~SweepCurve()
{
    if (gone)
        gone();
}

void SweepCurve::drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                            const QRectF &canvasRect, int from, int to) const
{
    const SweepLock lock(arrays);
    QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, from, to);
}
