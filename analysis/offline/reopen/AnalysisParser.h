#pragma once

#include <QStringList>

namespace pnq {

class AnalysisWidget;
class CurrentStepView;
class EventDetectView;
class FFTView;
class HistogramView;
class IVGraphView;

// Turns a saved analysis file back into the window that wrote it, showing the
// saved results without a recording. The input is the flat list of the
// file's fields ("Analysis", the tag, then every field of the body in file
// order). The window returned is new, not shown, and the caller's; a body
// that cannot be read whole gives none.
class AnalysisParser
{
public:
    AnalysisParser() = default;

    // The window for the tag in field 1 (compared exactly), or null.
    AnalysisWidget *fromFile(QStringList *fields);

    HistogramView *histogramFile(QStringList *fields);
    FFTView *fftFile(QStringList *fields);
    EventDetectView *eventDetectFile(QStringList *fields);
    IVGraphView *ivGraphFile(QStringList *fields);
    CurrentStepView *currentStepFile(QStringList *fields);
};

} // namespace pnq
