#pragma once

#include "analysis/files/MfrHeader.h"

#include <QString>

class MarkerStore;

// An opened recording, read by sample index and channel. Channels 0 to
// getChannelsCount() - 2 are the recorded currents in header order, the last
// one is the applied voltage in mV. Every read is safe from any thread.
class IMultiFileReader
{
public:
    virtual ~IMultiFileReader() = default;
    // 0 for a sample or channel the recording does not hold.
    virtual float getSampleAt(long long sample, int channel) = 0;
    virtual long long getSize() = 0;
    virtual MfrHeader_t getHeader() = 0;
    virtual int getChannelsCount() = 0;
    virtual QString getHeaderFilePath() = 0;
    virtual MarkerStore *GetMarkerStore() = 0;
    virtual bool ExistMarkers() = 0;
    virtual QString getLabbookFileName() = 0;

    // Samples first .. first + count - 1 of every channel, row by row:
    // out[k * getChannelsCount() + c] = getSampleAt(first + k, c). For loops
    // over many samples; readers override it with block reads.
    virtual void getSamples(long long first, int count, float *out)
    {
        const int channels = getChannelsCount();
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < channels; ++c)
                out[qint64(k) * channels + c] = getSampleAt(first + k, c);
    }
};
