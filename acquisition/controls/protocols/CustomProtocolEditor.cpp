/*
 * Runs the window in which a custom protocol is composed, keeping its spin boxes, the
 * CustomProtocolRecord and the previews in step. Each spin box stands for one record box index,
 * and its change goes through parameterChanged, which updates the record, redraws the previews and
 * sets the error state. When a dock control is linked through setValueWidget, the same change is
 * also turned into control values by record.linkTargets. Save and Load write and read the spin box
 * values through the record's text format. The destructor saves to the shared last-parameters
 * file, which initializeParameters loads again.
 */
#include "acquisition/controls/protocols/CustomProtocolEditor.h"

#include "acquisition/controls/inputs/ValueSignAbsWidget.h"
#include "common/widgets/Seam.h"
#include "common/widgets/StoredSetting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Settings key for the folder last chosen in a Save or Load dialog; both dialogs open there next
// time.
const char *const ProtocolsKey = "Protocols";
const char *const ProgramTitle = "Corvida Data Reader";

// Ends in a slash, so file names can be appended straight to it, as lastParametersPath does.
QString trialsFolder()
{
    return QDir::homePath() + QStringLiteral("/TWK/Trials/");
}

// Takes the spare height in the command column, so the buttons stay at the top and the error label
// sits below the gap.
QWidget *stretch()
{
    auto *w = new QWidget;
    w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    return w;
}

QLabel *centredLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}
}

// The record is built before buildWindow, because buildBoxes reads each box's range and initial
// value from it. valueWidgets gets one slot per box, so linkValue can index any box without
// growing the vector.
CustomProtocolEditor::CustomProtocolEditor(int segments, int pulses, QWidget *parent)
    : QDialog(parent)
    , segmentCount(segments)
    , pulseCount(pulses)
    , record(segments, pulses)
{
    setWindowTitle(QStringLiteral("Custom protocol controls"));
    valueWidgets.resize(record.boxCount());
    buildWindow();
}

// Every editor kind writes to the same file, so whichever editor closes last leaves the values
// that initializeParameters loads next.
CustomProtocolEditor::~CustomProtocolEditor()
{
    saveParameters(lastParametersPath());
}

QString CustomProtocolEditor::lastParametersPath()
{
    return trialsFolder() + QStringLiteral("last") + QStringLiteral(".csv");
}

void CustomProtocolEditor::buildWindow()
{
    // Without pulses, the second table, the full preview and the error label are never built and
    // stay null. parameterChanged returns early in that case, so it never touches them.
    const bool pulsesShown = record.hasPulses();
    auto *grid = new QGridLayout(this);

    const QString firstTitle = pulsesShown ? QStringLiteral("Waveform 1") : QStringLiteral("Waveform");
    // Segment k uses boxes 2k (voltage) and 2k+1 (duration), because the table starts at box 0
    // with two columns per row.
    grid->addLayout(buildBoxes(firstTitle, 0, segmentCount, {"Voltage [mV]", "Duration [ms]"},
                               QStringLiteral("Segment %1")),
                    0, 0);
    waveform1Preview = new HalvernCustomProtocolPreview(firstTitle);
    grid->addWidget(waveform1Preview, 0, 1);

    if (pulsesShown) {
        // Pulse boxes start at record.firstPulseBox(), three per pulse, so spinBoxes continues the
        // same box numbering after the segment boxes.
        grid->addLayout(buildBoxes(QStringLiteral("Waveform 2"), record.firstPulseBox(), pulseCount,
                                   {"Voltage [mV]", "Wait time [ms]", "Duration [us]"},
                                   QStringLiteral("Pulse %1")),
                        1, 0);
        waveform2Preview = new HalvernCustomProtocolPreview(QStringLiteral("Waveform 2"));
        grid->addWidget(waveform2Preview, 1, 1);
    }

    auto *commands = new QVBoxLayout;
    if (pulsesShown) {
        commands->addWidget(centredLabel(QStringLiteral("Full protocol")));
        auto *note = new QLabel(QStringLiteral("The full protocol is the superposition of the 2 waveforms"));
        note->setAlignment(Qt::AlignTop);
        note->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
        commands->addWidget(note);
    }
    applyButton = new QPushButton(QStringLiteral("Apply"));
    saveButton = new QPushButton(QStringLiteral("Save"));
    loadButton = new QPushButton(QStringLiteral("Load"));
    QFont font = applyButton->font();
    font.setPointSize(14);
    for (QPushButton *b : {applyButton, saveButton, loadButton}) {
        b->setFont(font);
        commands->addWidget(b);
    }
    commands->addWidget(stretch());
    if (pulsesShown) {
        // Stays hidden until parameterChanged finds that the parameters do not fit.
        errorLabel = new QLabel(QStringLiteral("Error: T1 < T2\nPlease choose the parameters so that waveform 1\n"
                                               "lasts at least as much as waveform 2"));
        errorLabel->setStyleSheet(QStringLiteral("QLabel { color : red; }"));
        errorLabel->hide();
        commands->addWidget(errorLabel);
    }
    grid->addLayout(commands, 2, 0);
    if (pulsesShown) {
        fullPreview = new HalvernCustomProtocolPreview(QStringLiteral("Full protocol"));
        grid->addWidget(fullPreview, 2, 1);
    }

    connect(applyButton, &QPushButton::clicked, this, &CustomProtocolEditor::onApplyClicked);
    connect(saveButton, &QPushButton::clicked, this, &CustomProtocolEditor::onSaveClicked);
    connect(loadButton, &QPushButton::clicked, this, &CustomProtocolEditor::onLoadClicked);
}

// Headers go in row 0, one column to the right, to leave column 0 for the row labels. A box's
// index is firstBox + headers × row + column. For example, in the segment table (firstBox 0, two
// headers), row 1 column 1 is box 3. spinBoxes is grown as needed, so it ends up indexed by box
// number.
QLayout *CustomProtocolEditor::buildBoxes(const QString &title, int firstBox, int rows, const QStringList &headers,
                                          const QString &rowLabel)
{
    auto *box = new QVBoxLayout;
    box->addWidget(centredLabel(title));
    auto *table = new QGridLayout;
    table->setContentsMargins(0, 0, 0, 0);
    table->setSpacing(2);
    for (int h = 0; h < headers.size(); ++h)
        table->addWidget(new QLabel(headers[h]), 0, h + 1);
    const int perRow = headers.size();
    for (int r = 0; r < rows; ++r) {
        table->addWidget(new QLabel(rowLabel.arg(r + 1)), r + 1, 0);
        for (int c = 0; c < perRow; ++c) {
            const int index = firstBox + perRow * r + c;
            // The lambda copies role, so each box reports its own waveform, row and control kind
            // to parameterChanged.
            const CustomProtocolRecord::Box role = record.box(index);
            auto *spin = new QSpinBox;
            spin->setRange(role.minimum, role.maximum);
            spin->setValue(role.initial);
            connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this, role](int value) {
                parameterChanged(role.waveform, role.row, role.ctrl, value);
            });
            table->addWidget(spin, r + 1, c + 1);
            if (spinBoxes.size() <= index)
                spinBoxes.resize(index + 1);
            spinBoxes[index] = spin;
        }
    }
    box->addLayout(table);
    return box;
}

// Values are returned in box-index order, which is the order fileText and linkTargets index by.
QVector<int> CustomProtocolEditor::spinBoxValues() const
{
    QVector<int> values;
    values.reserve(spinBoxes.size());
    for (const QSpinBox *s : spinBoxes)
        values.append(s->value());
    return values;
}

HalvernCustomProtocolPreview *CustomProtocolEditor::preview(int idx) const
{
    switch (idx) {
    case HalvernCustomProtocolPreview::Waveform1:
        return waveform1Preview;
    case HalvernCustomProtocolPreview::Waveform2:
        return waveform2Preview;
    case HalvernCustomProtocolPreview::FullProtocol:
        return fullPreview;
    default:
        return nullptr;
    }
}

// The record is updated before any check or redraw, so the previews and the fit test use the new
// value.
void CustomProtocolEditor::parameterChanged(CustomWaveform_t waveform, int index, CtrlType_t ctrl, int value)
{
    record.set(waveform, index, ctrl, value);
    if (!record.hasPulses()) {
        waveform1Preview->updateView(record.parameters(), HalvernCustomProtocolPreview::Waveform1);
        return;
    }
    // The previews keep the last waveform that fits until the parameters fit again.
    if (!record.fits()) {
        // errorFlag also blocks onApplyClicked, so a protocol that does not fit cannot be applied.
        errorFlag = true;
    } else {
        waveform1Preview->updateView(record.parameters(), HalvernCustomProtocolPreview::Waveform1);
        waveform2Preview->updateView(record.parameters(), HalvernCustomProtocolPreview::Waveform2);
        fullPreview->updateView(record.parameters(), HalvernCustomProtocolPreview::FullProtocol);
        errorFlag = false;
    }
    errorLabel->setVisible(errorFlag);
}

// This adds a second connection on the same box, next to the one made in buildBoxes. A change then
// updates the record and also pushes values to the dock's controls.
void CustomProtocolEditor::setValueWidget(int index, ValueSignAbsWidget *widget)
{
    if (index < 0 || index >= spinBoxes.size())
        return;
    valueWidgets[index] = widget;
    connect(spinBoxes[index], qOverload<int>(&QSpinBox::valueChanged), this,
            [this, index](int value) { linkValue(index, value); });
}

// A target can be a different box from the one that changed. For example, a pulse wait time also
// sets its duration control. valueWidgets.value gives null for an index outside the vector, and
// the QPointer gives null once the control is gone; both are skipped.
void CustomProtocolEditor::linkValue(int index, int value)
{
    if (!valueWidgets[index])
        return;
    for (const auto &target : record.linkTargets(index, value, spinBoxValues())) {
        ValueSignAbsWidget *control = valueWidgets.value(target.first);
        if (control)
            control->setValue(target.second);
    }
}

void CustomProtocolEditor::initializeParameters()
{
    const QString path = lastParametersPath();
    if (QFileInfo::exists(path))
        loadParameters(path);
}

bool CustomProtocolEditor::loadParameters(QString path)
{
    // A file that cannot be opened leaves the composed waveform as it is: the
    // destructor would otherwise save the emptied boxes over the last parameters.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // readFile only parses the text. The values are applied through the spin boxes, so QSpinBox
    // clamps them to each box's range, and each change runs parameterChanged and linkValue. Boxes
    // that have no row in the file keep their values.
    const CustomProtocolRecord::Assignments assignments = record.readFile(file);
    file.close();
    for (const auto &a : assignments) {
        QSpinBox *spin = spinBoxes.value(a.first);
        if (!spin)
            continue;
        spin->setValue(a.second);
        // Once more, so that record, check, previews and controls follow an unchanged value too.
        emit spin->valueChanged(spin->value());
    }
    return true;
}

// Truncate keeps a shorter text from leaving the tail of an older file behind it. The values come
// from the spin boxes, not from the record's scaled fields.
bool CustomProtocolEditor::saveParameters(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = record.fileText(spinBoxValues());
    // A write that fails (a full disk) is reported, not taken for a saved file.
    const bool written = file.write(text) == text.size() && file.flush();
    file.close();
    return written;
}

void CustomProtocolEditor::onApplyClicked()
{
    if (!errorFlag)
        emit applyProtocol();
}

// A fresh QSettings is read on each call, so a folder stored by the last dialog is used by the
// next one.
QString CustomProtocolEditor::protocolsFolder() const
{
    return storedsetting::text(QSettings(), ProtocolsKey, trialsFolder());
}

// An empty name ends here with nothing stored or written. The folder is stored before writing, so
// it is remembered even when the write fails.
void CustomProtocolEditor::onSaveClicked()
{
    const QString name = Seam::instance().saveFileName(this, QStringLiteral("Select export protocol file"),
                                                       protocolsFolder(), QStringLiteral("*.csv"));
    if (name.isEmpty())
        return;
    QSettings().setValue(ProtocolsKey, QFileInfo(name).absolutePath());
    if (!saveParameters(name))
        Seam::instance().message(nullptr, QMessageBox::Warning, ProgramTitle,
                                 QStringLiteral("Could not write protocol file"), QMessageBox::Ok);
}

// As with Save, a cancelled dialog changes nothing. A warning appears only when loadParameters
// cannot open the file.
void CustomProtocolEditor::onLoadClicked()
{
    const QString name = Seam::instance().openFileName(this, QStringLiteral("Select import protocol file"),
                                                       protocolsFolder(), QStringLiteral("*.csv"),
                                                       QFileDialog::ReadOnly);
    if (name.isEmpty())
        return;
    QSettings().setValue(ProtocolsKey, QFileInfo(name).absolutePath());
    if (!loadParameters(name))
        Seam::instance().message(nullptr, QMessageBox::Warning, ProgramTitle,
                                 QStringLiteral("Could not read protocol file"), QMessageBox::Ok);
}
