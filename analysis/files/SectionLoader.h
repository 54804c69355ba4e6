#pragma once

#include "analysis/files/IMultiFileReader.h"
#include "analysis/files/MfrHeader.h"
#include "analysis/files/PlotModel.h"
#include "analysis/files/ProjectEntityModel.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

// Loads windows of a recording into one plot model per channel (the currents,
// then the voltage) on a thread of its own: every sample when the window has
// fewer than 10,000, else the minimum and maximum of each group of
// window / 5,000 samples. Keeps the models' earlier windows for revert().
// Requests, reverts and the models' reading happen on one (the GUI) thread;
// the models may be read between procFinished() and the next request.
class SectionLoader : public QThread, public ProjectEntityModel
{
    Q_OBJECT

public:
    static constexpr long long MinimumWindow = 100;
    static constexpr long long ValuesPerWindow = 5000;
    static constexpr int ProgressSteps = 100;
    // Samples read from the recording at a time.
    static constexpr int BlockSamples = 4096;

    // The reader is not owned; it must outlive the loader.
    explicit SectionLoader(IMultiFileReader *reader);
    ~SectionLoader() override;

    // Samples [first, last): refused while a load runs or when first >= last.
    // True when the load started.
    bool loadSection(long long first, long long last);
    // The window slid so that it ends (edge right of it) or begins (edge left
    // of it) at edge, keeping what is already loaded. Refused while loading.
    bool extendSection(long long edge);
    // The models as they were before the last request, or before the first
    // one; refused while a load runs.
    bool revert();
    bool revertToFirst();

    bool isBusy() const { return busy.load(); }
    PlotModel *getModel(int channel) const;
    PlotModel *getVoltageModel() const;
    std::vector<PlotModel *> getAllModels() const;
    int getChannelsCount() const { return channelsCount; }
    IMultiFileReader *getReader() const { return reader; }
    MfrHeader_t getHeader() const { return header; }
    // Groups of one memento per model in the history.
    int historySize() const { return int(mementos.size()) / channelsCount; }

signals:
    void onStart();
    void onProgress(int percent);
    void procFinished();

protected:
    void run() override;

private:
    // False when interrupted.
    bool fillModels();
    void pushMementos();
    void startLoad();
    void handleLoadFinished();
    // Until the last run has returned (at once on the loader's own thread, which cannot await itself).
    void awaitRun();

    long long first = 0;
    long long last = 0;
    IMultiFileReader *const reader;
    const MfrHeader_t header;
    const int channelsCount;
    std::vector<PlotModel *> models;
    std::vector<MementoModel *> mementos;
    std::vector<MementoModel *> prependMementos;
    bool prepending = false;
    std::atomic<bool> busy{false};
    // Cleared as the last step of a run, after it emitted its last signal:
    // the hand-off to whoever waits for the run (QThread::wait() orders
    // nothing the thread sanitizer sees once the thread has ended).
    std::mutex runMutex;
    std::condition_variable runEnded;
    bool running = false;
};
