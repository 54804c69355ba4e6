#pragma once

#include "analysis/files/MementoModel.h"

#include <QString>

#include <memory>
#include <vector>

// The loaded window of one channel: a value per sample, or the minimum and
// maximum of every group of samplesNumber samples, with the range they span.
class PlotModel
{
public:
    explicit PlotModel(bool voltageModel);
    PlotModel(const PlotModel &) = delete;
    PlotModel &operator=(const PlotModel &) = delete;

    PlotModel &operator<<(float value)
    {
        addValue(value);
        return *this;
    }
    void addValue(float value)
    {
        if (values->empty()) {
            minimum = maximum = value;
        } else if (value < minimum) {
            minimum = value;
        } else if (value > maximum) {
            maximum = value;
        }
        values->push_back(value);
    }

    int getValuesCount() const { return int(values->size()); }
    std::vector<float> *getValues() const { return values.get(); }
    // Takes the vector.
    void setValues(std::vector<float> *list);
    float getValueAt(int index) const { return (*values)[std::size_t(index)]; }
    // A new empty list; the old one is freed.
    void clear();

    double getMin() const { return minimum; }
    double getMax() const { return maximum; }

    // Ignored unless the rate can place samples in time (above 0, finite, at most 100 MHz).
    void setFrequency(double hz);
    double getFrequency() const { return frequency; }
    double getPeriod() const { return 1.0 / frequency; }

    void setXAxis(long long start, long long finish)
    {
        startX = start;
        finishX = finish;
    }
    long long getStartX() const { return startX; }
    long long getFinishX() const { return finishX; }

    void setSamplesNumber(long long n) { samplesNumber = n; }
    long long getSamplesNumber() const { return samplesNumber; }
    void setOffset(float value) { offset = value; }
    float getOffset() const { return offset; }
    void setUnit(QString text) { unit = std::move(text); }
    QString getUnit() const { return unit; }
    void setVisible(bool shown) { visible = shown; }
    bool isVisible() const { return visible; }
    void setVoltageModel(bool voltage) { voltageModel = voltage; }
    bool isVoltageModel() const { return voltageModel; }

    // A copy of the window, values included; the caller owns it.
    MementoModel *saveToMemento() const;
    // Restores the window from the memento and deletes it. A memento without
    // values leaves the model as it is.
    void revertToMemento(MementoModel *memento);

private:
    long long samplesNumber = 0;
    float minimum = 0;
    float maximum = 0;
    long long startX = 0;
    long long finishX = 0;
    float offset = 0;
    std::unique_ptr<std::vector<float>> values;
    double frequency = 0;
    QString unit;
    bool visible = true;
    bool voltageModel;
};
