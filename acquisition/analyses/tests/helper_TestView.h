#pragma once

#include "acquisition/analyses/AnalysisControllerAdapter.h"
#include "common/analysis/RealTimeAnalyzer.h"
#include "common/testsupport/Consumers.h"
#include "common/widgets/ScriptedSeam.h"

#include <QPushButton>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

// What a probe analysis saw.
struct ProbeResult
{
    std::vector<qint64> numbers;
    std::vector<std::size_t> batchSizes;
    int finishes = 0;
    // Batches that came after a finishConsuming() (must stay 0 within a run).
    int batchesAfterFinish = 0;
};

// Records the packet numbers (FakeProducer's numbering) of every instant; it
// may be slowed down or held at a gate. Overrides neither analyzeBuffer() nor
// getName() unless `named`.
class CountingAnalysis : public QObject, public RealTimeAnalyzer<ProbeResult>
{
public:
    CountingAnalysis() : RealTimeAnalyzer(4, 0) { result = new ProbeResult(); }
    void analyze(DataWrapper *instant) override
    {
        std::lock_guard<std::mutex> guard(lock);
        result->numbers.push_back(qint64(instant->getValue(0)) + 65536 * qint64(instant->getValue(1)));
    }
    std::vector<qint64> numbers()
    {
        std::lock_guard<std::mutex> guard(lock);
        return result->numbers;
    }

protected:
    std::mutex lock;
};

class ProbeAnalysis : public CountingAnalysis
{
public:
    explicit ProbeAnalysis(bool *deleted = nullptr, WorkerGate *gate = nullptr) : deleted(deleted), gate(gate) {}
    ~ProbeAnalysis() override
    {
        if (deleted)
            *deleted = true;
    }
    void analyzeBuffer(std::vector<DataWrapper *> *batch) override
    {
        if (gate)
            gate->pass();
        if (delayMs.load() > 0)
            QThread::msleep(ulong(delayMs.load()));
        {
            std::lock_guard<std::mutex> guard(lock);
            result->batchSizes.push_back(batch->size());
            if (finished)
                ++result->batchesAfterFinish;
        }
        RealTimeAnalyzer::analyzeBuffer(batch);
    }
    void finishConsuming() override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++result->finishes;
        finished = true;
    }
    QString getName() override { return QStringLiteral("Probe"); }
    // The next run may feed it again.
    void rearm()
    {
        std::lock_guard<std::mutex> guard(lock);
        finished = false;
    }
    ProbeResult snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return *result;
    }

    std::atomic<int> delayMs{0};

private:
    bool *deleted;
    WorkerGate *gate;
    bool finished = false;
};

// A view over analysis type A whose choices the test scripts.
template <class A>
class TestView : public AnalysisControllerAdapter<A>
{
public:
    using Base = AnalysisControllerAdapter<A>;

    explicit TestView(DeviceManager *manager) : Base(manager) {}

    // The analysis of the next start; by default the one held, or a new one.
    std::function<A *()> make = [this] { return this->analysis ? this->analysis : new A(); };
    unsigned int bufferSize = 1000;
    QString tag = QStringLiteral("Probe");
    QString body;
    QStringList events;
    int updates = 0;

    A *getNewAnalyzerInstance() override { return make(); }
    unsigned int getBufferSize() override { return bufferSize; }
    void updateView() override { ++updates; }
    void onChannelChanged(int) override {}
    QString getTag() override { return tag; }
    QString getCsvResult() override
    {
        events << "body " + this->getCsvSeparator();
        return body;
    }
    void onStart() override
    {
        events << QString("start %1").arg(this->samplingRate);
        Base::onStart();
    }
    void onStop() override
    {
        events << QStringLiteral("stop");
        Base::onStop();
    }

    A *held() const { return this->analysis; }
    ContentConsumer<DataPacket> *currentConsumer() const { return this->consumer; }
    QPushButton *startBtn() const { return this->startButton; }
    QPushButton *stopBtn() const { return this->stopButton; }
    QPushButton *resetBtn() const { return this->resetButton; }
    QPushButton *exportBtn() const { return this->exportButton; }
    QPushButton *labBookBtn() const { return this->labBookButton; }
};

// A scripted seam whose pauses join the view's event list.
class EventSeam : public ScriptedSeam
{
public:
    explicit EventSeam(QStringList *events) : events(events) {}
    void sleepMs(int ms) override
    {
        events->append(QString("sleep %1").arg(ms));
        ScriptedSeam::sleepMs(ms);
    }

private:
    QStringList *events;
};
