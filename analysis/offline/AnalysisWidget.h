#pragma once

// The frame's widgets are its views' to use: their headers come with it.
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointF>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTextEdit>
#include <QVector>

#include <utility>
#include <vector>

class QLayout;
class QTextStream;
class AnalysisPlot;
class QwtPlot;
class IMultiFileReader;
struct AnalysisExportTexts;

namespace pnq {

namespace Ui {
class AnalysisWidget;
}

class AnalysisGenerator;

// The window every offline analysis shows in: Calculate, a progress bar and
// Export above the view's own content, a menu bar (inside the window, enabled
// once a run has finished) with the export entry and the fits, and a hidden
// pane for fit results. It runs one analysis at a time on the global pool and
// saves the view's body as an analysis file.
class AnalysisWidget : public QMainWindow
{
    Q_OBJECT

public:
    explicit AnalysisWidget(QWidget *parent = nullptr);
    ~AnalysisWidget() override;

    // The analysis program's texts of the export.
    static AnalysisExportTexts exportTexts();

    // The body of the saved analysis, written with the export separator.
    virtual QString getCsvResult() { return QString(); }
    virtual std::vector<QwtPlot *> getPlot() { return {}; }
    virtual QString getTag() { return QString(); }
    // The points the fits take.
    virtual std::vector<std::pair<double, double>> getData() { return {}; }
    virtual void addFitCurve(QVector<QPointF> points) { Q_UNUSED(points) }
    // Redraws the window from the result it holds.
    virtual void updateView() = 0;

    // Replaces the content's layout (the old one is deleted).
    void setContentLayout(QLayout *layout);
    // The view's form (a widget set up from its designer file) as the whole content.
    void setContentForm(QWidget *form);
    // Busy: progress from 0 and enabled, Calculate, Export and the content
    // disabled; not busy: the other way round.
    void setEnabledProgBar(bool busy);
    QString getCsvSeparator() const { return exportSeparator; }
    // What an export sets; the body uses it.
    void setCsvSeparator(const QString &separator) { exportSeparator = separator; }
    // The envelope ("Analysis", separator, tag, line feed), then the body.
    void exportCsv(QTextStream &stream, const QString &body);

    bool isRunning() const { return running != nullptr; }

public slots:
    void onExport();
    // Exports are made with the Export button; the entry does nothing.
    void onExportAction();
    // The fits of the points getData() gives, once the fitting dialog was
    // accepted: the parameters (or why there are none) in the result pane,
    // the curve through addFitCurve().
    void onLinearFit();
    void onExpFit();
    void onGaussFit();
    // A run that went to the end of its range, once its pool thread has left
    // it: the frame has enabled the menu bar and left the busy state, and
    // deletes the generator and its analysis afterwards. A stopped run only
    // leaves the busy state.
    virtual void onProcFinished(AnalysisGenerator *generator) { Q_UNUSED(generator) }

protected:
    // Runs the generator (and its analysis, both owned from now on) on the
    // global pool, its progress on the bar; onProcFinished() follows. Refused
    // (both deleted) while another run lasts.
    void startRun(AnalysisGenerator *generator);
    // A window of saved results has no recording: its disabled channel list
    // shows the saved channel's number (from 1).
    void showSavedChannel(int channel);
    // Whether Calculate may be offered when not busy (a view lacking a channel cannot run).
    virtual bool canCalculate() const { return true; }
    // Minimum a tenth of the primary screen; placed a tenth in, half as wide
    // and eight tenths as high.
    void placeOnScreen();
    // A window closed while it calculates stops its run at the next batch.
    void closeEvent(QCloseEvent *event) override;

    QWidget *contentWidget() const;
    // A fitted curve (red, one pixel) added to the plot, whose axes keep their
    // ranges; fitted curves stay.
    static void drawFitCurve(QwtPlot *plot, const QVector<QPointF> &points);
    // A histogram's plot: its title above, counts up the y axis, pickers on.
    static AnalysisPlot *histogramPlot(QWidget *parent, const QString &title, const QString &xTitle);
    // The recording's channels, range, unit ("[" + unit + "]") and rate into
    // the frame's members, and one entry per recorded channel (its number
    // from 1) into the channel list.
    void takeHeader(IMultiFileReader *reader);

    int channelsCount = 1;
    int selectedChannel = 0;
    int range = 200;
    QString unit = QStringLiteral("[pA]");
    double samplingRate = 1000;
    QComboBox *channelList = nullptr;
    QPushButton *calcButton;
    QPushButton *exportButton;
    QProgressBar *progressBar;
    QMenu *fileMenu;
    QMenuBar *menuBarWidget;
    QAction *exportAction;
    QAction *linearFitAction;
    QAction *expFitAction;
    QAction *gaussFitAction;
    QMenu *dataMenu;
    QMenu *fittingMenu;
    QActionGroup *dataGroup;
    QAction *firstDataAction;
    QTextEdit *resultPane;
    QString exportSeparator;

private slots:
    void onRunEnded(AnalysisGenerator *generator);

private:
    void discard(AnalysisGenerator *generator);
    void fit(int kind);

    Ui::AnalysisWidget *frame;
    AnalysisGenerator *running = nullptr;
};

} // namespace pnq
