#pragma once

#include "acquisition/controls/protocols/CustomProtocolRecord.h"
#include "acquisition/controls/protocols/HalvernCustomProtocolPreview.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVector>

class QLabel;
class QLayout;
class QPushButton;
class QSpinBox;
class ValueSignAbsWidget;

// The window in which the user composes a custom waveform protocol: spin boxes
// for the segments (and pulses), previews, Apply/Save/Load and the link of each
// box to a value control of the settings dock. The three editor kinds differ
// only in their segment and pulse counts; without pulses there is one waveform
// and no timing check.
class CustomProtocolEditor : public QDialog
{
    Q_OBJECT

public:
    using CustomWaveform_t = CustomProtocolRecord::CustomWaveform_t;
    using CtrlType_t = CustomProtocolRecord::CtrlType_t;
    using Parameters_t = HalvernCustomProtocolPreview::Parameters_t;

    // Saves the parameters to the last-parameters file.
    ~CustomProtocolEditor() override;

    // A negative index (a group outside the custom protocol table) is ignored.
    void setValueWidget(int index, ValueSignAbsWidget *widget);
    // Loads the last-parameters file when there is one.
    void initializeParameters();
    // False only when the file cannot be opened; the boxes are then left as they are.
    bool loadParameters(QString path);
    // False only when the file cannot be opened for writing.
    bool saveParameters(QString path);
    void parameterChanged(CustomWaveform_t waveform, int index, CtrlType_t ctrl, int value);

    // home + "/TWK/Trials/last.csv", shared by all three kinds.
    static QString lastParametersPath();

    int getSegmentCount() const { return segmentCount; }
    int getPulseCount() const { return pulseCount; }
    const CustomProtocolRecord &getRecord() const { return record; }
    Parameters_t getParameters() const { return record.parameters(); }
    bool getErrorFlag() const { return errorFlag; }
    int spinBoxCount() const { return spinBoxes.size(); }
    QSpinBox *spinBox(int index) const { return spinBoxes.value(index); }
    QVector<int> spinBoxValues() const;
    // 0 waveform 1 (the one preview without pulses), 1 waveform 2, 2 full protocol; null when absent.
    HalvernCustomProtocolPreview *preview(int idx) const;
    QLabel *getErrorLabel() const { return errorLabel; }
    QPushButton *getApplyButton() const { return applyButton; }
    QPushButton *getSaveButton() const { return saveButton; }
    QPushButton *getLoadButton() const { return loadButton; }

signals:
    void applyProtocol();

public slots:
    void onApplyClicked();
    void onSaveClicked();
    void onLoadClicked();

protected:
    CustomProtocolEditor(int segmentCount, int pulseCount, QWidget *parent);

private:
    void buildWindow();
    QLayout *buildBoxes(const QString &title, int firstBox, int rows, const QStringList &headers,
                        const QString &rowLabel);
    void linkValue(int index, int value);
    QString protocolsFolder() const;

    const int segmentCount;
    const int pulseCount;
    HalvernCustomProtocolPreview *waveform1Preview = nullptr;
    HalvernCustomProtocolPreview *waveform2Preview = nullptr;
    HalvernCustomProtocolPreview *fullPreview = nullptr;
    QVector<QSpinBox *> spinBoxes;
    // The dock's page owns the controls; a guard keeps a late change harmless.
    QVector<QPointer<ValueSignAbsWidget>> valueWidgets;
    CustomProtocolRecord record;
    bool errorFlag = false;
    QLabel *errorLabel = nullptr;
    QPushButton *applyButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *loadButton = nullptr;
};
