#pragma once

#include <vector>

// A plot model's window as it was, for the zoom and slide history: its values
// (a copy of its own) and the fields that describe them.
struct MementoModel
{
    long long samplesNumber = 0;
    float min = 0;
    float max = 0;
    long long startX = 0;
    long long finishX = 0;
    float offset = 0;
    std::vector<float> values;
};
