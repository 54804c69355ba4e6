#include "analysis/files/SectionLoader.h"

#include "analysis/files/DataReader.h"

#include <algorithm>
#include <cfloat>

namespace {

constexpr int Lanes = 8;

// Folds `rows` rows of `columns` values each into lo[c] and hi[c]. A value
// only replaces a smaller (larger) one, so NaN never enters. The rows are
// walked as one contiguous run, eight rows' worth of accumulators at once,
// as the order of a minimum does not matter.
void foldRows(const float *v, int rows, int columns, float *lo, float *hi)
{
    const int width = Lanes * columns;
    float l[Lanes * 16];
    float h[Lanes * 16];
    int r = 0;
    if (columns <= 16 && rows >= Lanes) {
        for (int j = 0; j < width; ++j) {
            l[j] = lo[j % columns];
            h[j] = hi[j % columns];
        }
        for (; r + Lanes <= rows; r += Lanes) {
            const float *x = v + std::ptrdiff_t(r) * columns;
            for (int j = 0; j < width; ++j) {
                l[j] = x[j] < l[j] ? x[j] : l[j];
                h[j] = x[j] > h[j] ? x[j] : h[j];
            }
        }
        for (int j = 0; j < width; ++j) {
            const int c = j % columns;
            lo[c] = l[j] < lo[c] ? l[j] : lo[c];
            hi[c] = h[j] > hi[c] ? h[j] : hi[c];
        }
    }
    for (; r < rows; ++r) {
        const float *x = v + std::ptrdiff_t(r) * columns;
        for (int c = 0; c < columns; ++c) {
            lo[c] = x[c] < lo[c] ? x[c] : lo[c];
            hi[c] = x[c] > hi[c] ? x[c] : hi[c];
        }
    }
}

} // namespace

SectionLoader::SectionLoader(IMultiFileReader *r)
    : reader(r), header(r->getHeader()), channelsCount(std::max(1, r->getChannelsCount()))
{
    for (int i = 0; i < channelsCount; ++i) {
        const bool voltage = i == channelsCount - 1;
        auto *model = new PlotModel(voltage);
        model->setFrequency(header.samplingRateHz);
        model->setUnit(voltage ? QStringLiteral("mV") : header.rangeUnit);
        model->setOffset(0);
        models.push_back(model);
    }
}

SectionLoader::~SectionLoader()
{
    requestInterruption();
    awaitRun();
    qDeleteAll(models);
    qDeleteAll(mementos);
    qDeleteAll(prependMementos);
}

PlotModel *SectionLoader::getModel(int channel) const
{
    // Read after the load: busy, cleared once the models were filled, orders the two threads.
    busy.load();
    return channel >= 0 && channel < channelsCount ? models[std::size_t(channel)] : nullptr;
}

PlotModel *SectionLoader::getVoltageModel() const
{
    busy.load();
    return models.back();
}

std::vector<PlotModel *> SectionLoader::getAllModels() const
{
    busy.load();
    return models;
}

void SectionLoader::pushMementos()
{
    for (PlotModel *model : models)
        mementos.push_back(model->saveToMemento());
}

void SectionLoader::awaitRun()
{
    if (QThread::currentThread() == this)
        return;
    {
        std::unique_lock<std::mutex> lock(runMutex);
        runEnded.wait(lock, [this] { return !running; });
    }
    // The run has returned; the thread's own end is Qt's bookkeeping.
    wait();
}

void SectionLoader::startLoad()
{
    {
        std::lock_guard<std::mutex> lock(runMutex);
        running = true;
    }
    start();
    emit onStart();
}

bool SectionLoader::loadSection(long long from, long long to)
{
    bool idle = false;
    // From the loader's own thread (a direct connection to procFinished) the run could not be awaited.
    if (from >= to || QThread::currentThread() == this || !busy.compare_exchange_strong(idle, true))
        return false;
    // A request made in answer to procFinished() may come before the last run
    // has returned: start() would then do nothing and the load would be lost.
    awaitRun();
    first = from;
    last = to;
    if (models[0]->getValuesCount() > 0)
        pushMementos();
    if (last - first < MinimumWindow)
        last = first + MinimumWindow;
    const long long factor = (last - first) / ValuesPerWindow;
    for (PlotModel *model : models) {
        model->setSamplesNumber(factor);
        model->setXAxis(first, last);
        model->clear();
    }
    startLoad();
    return true;
}

bool SectionLoader::extendSection(long long edge)
{
    bool idle = false;
    if (QThread::currentThread() == this || !busy.compare_exchange_strong(idle, true))
        return false;
    awaitRun();
    const long long s = models[0]->getStartX();
    const long long f = models[0]->getFinishX();
    if (models[0]->getValuesCount() > 0)
        pushMementos();
    if (edge > s) {
        // Right: the first quarter goes, the part past the old end is loaded.
        first = f;
        last = edge;
        for (PlotModel *model : models) {
            const std::vector<float> &old = *model->getValues();
            model->setValues(new std::vector<float>(old.begin() + std::ptrdiff_t(old.size() / 4), old.end()));
            model->setXAxis(s + (edge - f), edge);
        }
    } else {
        // Left: the part before the old start is loaded, then the old values follow it.
        prepending = true;
        first = edge;
        last = s;
        for (PlotModel *model : models) {
            prependMementos.push_back(model->saveToMemento());
            model->setXAxis(edge, edge + (f - s));
            model->clear();
        }
    }
    startLoad();
    return true;
}

bool SectionLoader::revert()
{
    if (busy.load() || mementos.empty())
        return false;
    for (int k = channelsCount - 1; k >= 0; --k) {
        MementoModel *m = mementos.back();
        mementos.pop_back();
        models[std::size_t(k)]->revertToMemento(m);
    }
    return true;
}

bool SectionLoader::revertToFirst()
{
    if (busy.load() || mementos.empty())
        return false;
    for (int j = channelsCount - 1; j >= 0; --j)
        models[std::size_t(j)]->revertToMemento(mementos[std::size_t(j)]);
    // The later states go with the history.
    std::for_each(mementos.begin() + channelsCount, mementos.end(), [](MementoModel *m) { delete m; });
    mementos.clear();
    return true;
}

void SectionLoader::run()
{
    const bool filled = fillModels();
    DataReader::releaseThreadWindows();
    if (filled)
        handleLoadFinished();
    else
        busy = false; // interrupted: the models go back to the thread deleting the loader
    // Notified under the lock: the waiter may destroy the loader as soon as it sees this.
    std::lock_guard<std::mutex> lock(runMutex);
    running = false;
    runEnded.notify_all();
}

bool SectionLoader::fillModels()
{
    const long long start = std::max<long long>(first, 0);
    const long long step = last - first >= ProgressSteps ? (last - first) / ProgressSteps : 1;
    const long long factor = models[0]->getSamplesNumber();
    std::vector<float> minima(std::size_t(channelsCount), FLT_MAX);
    std::vector<float> maxima(std::size_t(channelsCount), -FLT_MAX);
    std::vector<float> block(std::size_t(BlockSamples) * std::size_t(channelsCount));
    long long nextProgress = start;
    int progress = 0;
    long long inGroup = 0; // samples folded into the current group
    for (long long i = start; i < last; i += BlockSamples) {
        if (isInterruptionRequested())
            return false;
        const int n = int(std::min<long long>(BlockSamples, last - i));
        for (; nextProgress < i + n; nextProgress += step)
            emit onProgress(progress++);
        reader->getSamples(i, n, block.data());
        if (factor <= 1) {
            for (int c = 0; c < channelsCount; ++c) {
                PlotModel &model = *models[std::size_t(c)];
                for (int k = 0; k < n; ++k)
                    model << block[std::size_t(k) * std::size_t(channelsCount) + std::size_t(c)];
            }
            continue;
        }
        // Run by run up to each group's end, every channel at once.
        for (int k = 0; k < n;) {
            const int run = int(std::min<long long>(n - k, factor - inGroup));
            foldRows(block.data() + std::size_t(k) * std::size_t(channelsCount), run, channelsCount, minima.data(),
                     maxima.data());
            k += run;
            inGroup += run;
            if (inGroup == factor) {
                for (int c = 0; c < channelsCount; ++c) {
                    *models[std::size_t(c)] << minima[std::size_t(c)] << maxima[std::size_t(c)];
                    minima[std::size_t(c)] = FLT_MAX;
                    maxima[std::size_t(c)] = -FLT_MAX;
                }
                inGroup = 0;
            }
        }
    }
    return true;
}

void SectionLoader::handleLoadFinished()
{
    if (prepending) {
        for (int c = 0; c < channelsCount; ++c) {
            PlotModel &model = *models[std::size_t(c)];
            const std::vector<float> &older = prependMementos[std::size_t(c)]->values;
            const long long count = (long long)older.size() - model.getValuesCount();
            for (long long k = 0; k < count; ++k)
                model << older[std::size_t(k)];
        }
        qDeleteAll(prependMementos);
        prependMementos.clear();
        prepending = false;
    }
    // Idle before the signal: a request made in answer to it is taken, and
    // whoever sees the loader idle sees the filled models.
    busy = false;
    emit procFinished();
}
