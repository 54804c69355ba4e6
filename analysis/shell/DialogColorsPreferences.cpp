/*
 * Builds the colours dialog by hand in two columns. The left column has one swatch per current
 * channel. The right column has the voltage and cursor swatches, the thickness box and the reset
 * button. A swatch click opens a chooser starting at the stored colour, and a valid pick goes
 * straight into PREFERENCES. reloadPreferences repaints every swatch and the thickness from
 * PREFERENCES, both when the preferences announce a change and after a reset. No copy is kept, so
 * closing the dialog undoes nothing.
 */
#include "analysis/shell/DialogColorsPreferences.h"

#include "analysis/shell/ColoredChannelButton.h"
#include "analysis/views/Preferences.h"
#include "common/widgets/Seam.h"
#include "ui_DialogColorsPreferences.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pnq {

namespace {

// The chooser starts at the colour in force; a cancelled chooser gives an
// invalid colour, which must not be stored as the choice.
QColor chooseColor(const QColor &current)
{
    return Seam::instance().color(current, nullptr);
}

} // namespace

DialogColorsPreferences::DialogColorsPreferences(QWidget *parent, int channels)
    : QDialog(parent), ui(std::make_unique<Ui::DialogColorsPreferences>())
{
    ui->setupUi(this);
    auto *columns = new QHBoxLayout(this);

    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel("Current channels colors:", this));
    // The last channel is the voltage, which has its own swatch. With 5 channels, swatches are
    // made for 0 to 3; with 0 or 1, none are.
    for (int i = 0; i < channels - 1; ++i) {
        auto *row = new QHBoxLayout;
        auto *button = new ColoredChannelButton(this, i);
        row->addWidget(button);
        row->addWidget(new QLabel("Channel " + QString::number(i), this));
        left->addLayout(row);
        // Kept so the swatches can be connected below and repainted by reloadPreferences.
        channelBtns.append(button);
    }
    left->addStretch();
    columns->addLayout(left);

    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel("Voltage channel color:", this));
    voltageBtn = new QPushButton(this);
    setColor(voltageBtn, PREFERENCES->getVoltageColor());
    right->addWidget(voltageBtn);
    right->addWidget(new QLabel("Cursors color:", this));
    cursorBtn = new QPushButton(this);
    setColor(cursorBtn, PREFERENCES->getCursorColor());
    right->addWidget(cursorBtn);
    right->addWidget(new QLabel("Line thickness", this));
    thickness = new QDoubleSpinBox(this);
    thickness->setSingleStep(0.1);
    thickness->setMinimum(0.1);
    // Set before valueChanged is connected, so showing the stored thickness does not store it
    // again.
    thickness->setValue(PREFERENCES->getMainThickness());
    right->addWidget(thickness);
    resetBtn = new QPushButton("Reset defaults", this);
    right->addWidget(resetBtn);
    right->addStretch();
    columns->addLayout(right);

    for (ColoredChannelButton *button : channelBtns)
        connect(button, &ColoredChannelButton::clicked, this, &DialogColorsPreferences::onChannelBtnClick);
    connect(voltageBtn, &QPushButton::clicked, this, &DialogColorsPreferences::onVoltageBtnClick);
    connect(cursorBtn, &QPushButton::clicked, this, &DialogColorsPreferences::onCursorBtnClick);
    connect(thickness, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &DialogColorsPreferences::thicknessMainChange);
    connect(resetBtn, &QPushButton::clicked, this, &DialogColorsPreferences::loadDefaults);
    // A change made anywhere, not only in this dialog, repaints the swatches and the thickness.
    connect(PREFERENCES, &Preferences::onPreferencesChanged, this, &DialogColorsPreferences::reloadPreferences);
}

DialogColorsPreferences::~DialogColorsPreferences() = default;

void DialogColorsPreferences::onChannelBtnClick(int index)
{
    // The picked colour is written to the preferences at once; the dialog keeps no pending choice
    // to confirm or cancel.
    const QColor color = chooseColor(PREFERENCES->getChannelColor(index));
    if (color.isValid())
        PREFERENCES->setChannelColor(index, color);
}

void DialogColorsPreferences::onVoltageBtnClick()
{
    const QColor color = chooseColor(PREFERENCES->getVoltageColor());
    if (color.isValid())
        PREFERENCES->setVoltageColor(color);
}

void DialogColorsPreferences::onCursorBtnClick()
{
    const QColor color = chooseColor(PREFERENCES->getCursorColor());
    if (color.isValid())
        PREFERENCES->setCursorColor(color);
}

void DialogColorsPreferences::thicknessMainChange(double value)
{
    // The spin box's double is narrowed to the float the preferences keep.
    PREFERENCES->setMainThickness(float(value));
}

void DialogColorsPreferences::loadDefaults()
{
    // The preferences announce nothing here: the dialog refreshes itself.
    PREFERENCES->loadDefaults();
    // Called directly, because the reset does not reach reloadPreferences on its own.
    reloadPreferences();
}

void DialogColorsPreferences::reloadPreferences()
{
    for (ColoredChannelButton *button : channelBtns)
        setColor(button, PREFERENCES->getChannelColor(button->getIndex()));
    setColor(voltageBtn, PREFERENCES->getVoltageColor());
    setColor(cursorBtn, PREFERENCES->getCursorColor());
    // setValue emits valueChanged only for a different value, which stores it back through
    // thicknessMainChange; an equal value emits nothing, so this cannot loop.
    thickness->setValue(PREFERENCES->getMainThickness());
}

} // namespace pnq
