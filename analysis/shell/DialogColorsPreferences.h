#pragma once

#include <QDialog>
#include <QVector>

#include <memory>

class QDoubleSpinBox;
class QPushButton;

namespace pnq {

class ColoredChannelButton;

namespace Ui {
class DialogColorsPreferences;
}

// Edits the plot preferences in place: a colour per current channel, the
// voltage and cursor colours, and the curves' line thickness. Every change is
// stored at once; the dialog follows every change, its own and others'.
class DialogColorsPreferences : public QDialog
{
    Q_OBJECT
public:
    // channels: the recording's channel count, currents and voltage.
    DialogColorsPreferences(QWidget *parent, int channels);
    ~DialogColorsPreferences() override;

    QVector<ColoredChannelButton *> channelButtons() const { return channelBtns; }
    QPushButton *voltageButton() const { return voltageBtn; }
    QPushButton *cursorButton() const { return cursorBtn; }
    QDoubleSpinBox *thicknessBox() const { return thickness; }
    QPushButton *resetButton() const { return resetBtn; }

public slots:
    void onChannelBtnClick(int index);
    void onVoltageBtnClick();
    void onCursorBtnClick();
    void loadDefaults();
    void reloadPreferences();
    void thicknessMainChange(double value);

private:
    std::unique_ptr<Ui::DialogColorsPreferences> ui;
    QVector<ColoredChannelButton *> channelBtns;
    QPushButton *voltageBtn = nullptr;
    QPushButton *cursorBtn = nullptr;
    QDoubleSpinBox *thickness = nullptr;
    QPushButton *resetBtn = nullptr;
};

} // namespace pnq
