/*
 * Serves a synthetic recording of a fixed size from memory through the reader interface, with a
 * header set up for the given channels and rate, and counts every sample read so tests can see how
 * often the loader asked.
 */
#pragma once

// A recording in memory for the loader's tests: value(sample, channel) over
// `size` samples, 0 outside, as a reader gives it.
#include "analysis/files/IMultiFileReader.h"

#include <atomic>

class FakeReader : public IMultiFileReader
{
public:
    explicit FakeReader(long long samples, int currents = 2, double rateHz = 10000) : size(samples)
    {
        header.version = 1;
        header.model = QStringLiteral("Tessa");
        header.rangeUnit = QStringLiteral("nA");
        // The rate is given in kHz to match samplingRateUnit, so 10000 Hz becomes 10.
        header.samplingRate = rateHz / 1000;
        header.samplingRateHz = rateHz;
        header.samplingRateUnit = QStringLiteral("kHz");
        header.channelsNumber = currents;
        header.activeChannelsNumber = currents;
        for (int c = 0; c < currents; ++c)
            header.activeChannels.append(c);
        header.switchedOff = QVector<bool>(currents, false);
    }

    static float value(long long sample, int channel)
    {
        // For example, sample 3 on channel 1 gives (111 + 11) % 101 - 50 = -29, plus 0.25, which
        // is -28.75.
        return float((sample * 37 + channel * 11) % 101 - 50) + 0.25f * float(channel);
    }

    float getSampleAt(long long sample, int channel) override
    {
        // Every call is counted, including calls out of range; relaxed ordering is enough because
        // only the total is read.
        reads.fetch_add(1, std::memory_order_relaxed);
        // The valid channels include the last index, currents, because getChannelsCount adds one
        // to the active count.
        if (sample < 0 || sample >= size || channel < 0 || channel >= getChannelsCount())
            return 0;
        return value(sample, channel);
    }
    long long getSize() override { return size; }
    MfrHeader_t getHeader() override { return header; }
    int getChannelsCount() override { return header.activeChannelsNumber + 1; }
    QString getHeaderFilePath() override { return QStringLiteral("/fake/r.glv"); }
    MarkerStore *GetMarkerStore() override { return nullptr; }
    bool ExistMarkers() override { return false; }
    QString getLabbookFileName() override { return QStringLiteral("/fake/r_lab_book.txt"); }

    const long long size;
    MfrHeader_t header;
    std::atomic<long long> reads{0};
};
