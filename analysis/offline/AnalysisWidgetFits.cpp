// The window's Fitting commands: the dialog, the fit, its text and its curve.
#include "analysis/offline/AnalysisWidget.h"

#include "analysis/offline/fits/CurveFits.h"
#include "analysis/offline/fits/FittingDialog.h"
#include "common/widgets/Seam.h"

namespace pnq {

void AnalysisWidget::onLinearFit()
{
    fit(FittingDialog::Linear);
}

void AnalysisWidget::onExpFit()
{
    fit(FittingDialog::Exponential);
}

void AnalysisWidget::onGaussFit()
{
    fit(FittingDialog::Gaussian);
}

void AnalysisWidget::fit(int kind)
{
    FittingDialog dialog(this, kind);
    if (Seam::instance().execDialog(&dialog) != QDialog::Accepted)
        return;
    const FitPoints points = getData();
    FitOutcome outcome;
    switch (kind) {
    case FittingDialog::Linear:
        outcome = linearFit(points);
        break;
    case FittingDialog::Exponential:
        outcome = exponentialFit(points);
        break;
    default:
        // Empty start values (automatic) start from the local maxima.
        outcome = gaussianFit(points, dialog.getNumTerms(), dialog.getInitialParams());
        break;
    }
    // A fit that cannot be made says why in the pane and draws nothing.
    resultPane->setPlainText(outcome.text);
    resultPane->show();
    if (outcome.ok)
        addFitCurve(outcome.curve);
}

} // namespace pnq
