/*
 * Builds PlotModel channel windows straight from lists of values, for plot tests that run without
 * a loader. The struct owns every model it makes, so each pointer returned by add stays valid for
 * as long as the struct lives.
 */
#pragma once

#include "analysis/files/PlotModel.h"

#include <QVector>
#include <memory>
#include <vector>

// Channel windows made by hand, for plots tested without a loader.
struct OwnedModels
{
    std::vector<std::unique_ptr<PlotModel>> list;

    PlotModel *add(const QVector<float> &values, double frequency = 1000, long long start = 0,
                   bool voltage = false, float offset = 0)
    {
        list.push_back(std::make_unique<PlotModel>(voltage));
        PlotModel *m = list.back().get();
        m->setFrequency(frequency);
        m->setUnit(voltage ? "mV" : "pA");
        m->setXAxis(start, start + values.size());
        m->setSamplesNumber(1);
        for (float v : values)
            *m << v;
        m->setOffset(offset);
        return m;
    }
};
