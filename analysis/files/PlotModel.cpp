/*
 * Keeps one channel's window values together with the range and grouping they came from, and
 * copies that state to and from mementos.
 */
#include "analysis/files/PlotModel.h"

#include "common/pipeline/SamplingRate.h"

PlotModel::PlotModel(bool voltage) : values(std::make_unique<std::vector<float>>()), voltageModel(voltage)
{
}

void PlotModel::setValues(std::vector<float> *list)
{
    // A null list becomes an empty vector, so values is never null.
    values.reset(list ? list : new std::vector<float>());
}

void PlotModel::clear()
{
    values = std::make_unique<std::vector<float>>();
}

void PlotModel::setFrequency(double hz)
{
    // An unusable rate leaves the previous frequency in place.
    if (samplingrate::isUsable(hz))
        frequency = hz;
}

MementoModel *PlotModel::saveToMemento() const
{
    auto *m = new MementoModel;
    m->samplesNumber = samplesNumber;
    m->min = minimum;
    m->max = maximum;
    m->startX = startX;
    m->finishX = finishX;
    m->offset = offset;
    m->values = *values;
    return m;
}

void PlotModel::revertToMemento(MementoModel *m)
{
    // Owning the memento here deletes it on every return, the early one too.
    const std::unique_ptr<MementoModel> memento(m);
    if (!memento || memento->values.empty())
        return;
    *values = std::move(memento->values);
    samplesNumber = memento->samplesNumber;
    minimum = memento->min;
    maximum = memento->max;
    startX = memento->startX;
    finishX = memento->finishX;
    offset = memento->offset;
}
