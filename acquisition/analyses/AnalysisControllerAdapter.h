#pragma once

#include "acquisition/analyses/AnalysisController.h"
#include "acquisition/analyses/AnalyzerAdapter.h"

// The controller of a view whose analysis is of type T: it holds the analysis
// (owned) and feeds it through a new AnalyzerAdapter at every start. A
// replaced analysis, finishConsuming() and the analysis's end all wait until
// the last consumer's worker has left its last batch.
template <class T>
class AnalysisControllerAdapter : public AnalysisController
{
public:
    using AnalysisController::AnalysisController;

    ~AnalysisControllerAdapter() override
    {
        waitForConsumer();
        delete analysis;
    }

    ContentConsumer<DataPacket> *getNewConsumerInstance() override
    {
        T *next = getNewAnalyzerInstance();
        if (next != analysis) {
            waitForConsumer();
            delete analysis;
            analysis = next;
        }
        if (!analysis)
            return nullptr;
        return new AnalyzerAdapter(getBufferSize(), static_cast<IRealTimeAnalyzer *>(analysis));
    }

    void onStop() override
    {
        AnalysisController::onStop();
        if (analysis) {
            waitForConsumer();
            analysis->finishConsuming();
        }
    }

protected:
    // The analysis of the next run: the one held (its results accumulate) or
    // a new one built from the view's settings; null refuses the start.
    virtual T *getNewAnalyzerInstance() = 0;
    // Packets per batch (raised to at least 1000).
    virtual unsigned int getBufferSize() = 0;

    T *analysis = nullptr;
};
