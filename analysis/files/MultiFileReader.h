#pragma once

#include "analysis/files/IMultiFileReader.h"

#include <QString>
#include <QVector>

#include <functional>

class QFile;


class MarkerStore;

// A recording opened from its header file: the header, the data files beside
// it (raw ".dat", CSV ".csv" or ABF ".abf") and its lab book. Never throws;
// the outcome is getStatus().
class MultiFileReader : public IMultiFileReader
{
public:
    enum Status {
        Opened = 0,
        PathTooLong = 1,   // the header path less its extension has MaxBasePathLength characters or more
        NoDataFiles = 2,
        UnevenSegments = 3, // ABF: channels with different numbers of files
        UnreadableAbf = 4,  // an ABF file, or a value of the header (MfrHeader_t::damaged), cannot be read
        NotLoadable = 5,    // see the header's notLoadableReason
    };
    static constexpr int MaxBasePathLength = 1005;

    explicit MultiFileReader(QString headerPath);
    ~MultiFileReader() override;
    MultiFileReader(const MultiFileReader &) = delete;
    MultiFileReader &operator=(const MultiFileReader &) = delete;

    int getStatus() const { return status; }
    // What getHeaderFilePath() reports; nothing is read again.
    void setHeaderFilePath(QString path) { headerFilePath = std::move(path); }

    float getSampleAt(long long sample, int channel) override;
    long long getSize() override { return size; }
    MfrHeader_t getHeader() override { return header; }
    int getChannelsCount() override { return channelsCount; }
    QString getHeaderFilePath() override { return headerFilePath; }
    MarkerStore *GetMarkerStore() override { return markerStore; }
    bool ExistMarkers() override { return existMarkers; }
    QString getLabbookFileName() override { return labBookFileName; }
    void getSamples(long long first, int count, float *out) override;

    const QVector<MfrSegment_t> &getSegments() const { return segments; }
    bool isAbfRecording() const { return isAbf; }
    bool isCsvRecording() const { return isCsv; }
    bool isDatRecording() const { return isDat; }

private:
    void loadHeaderFile();
    bool anyDataFile(const QString &extension) const;
    void loadDatFile();
    void loadCsvFile();
    // Files basePath_000, _001, ... with the extension, one reader each.
    void loadNumbered(const QString &extension, const std::function<DataReader *(QFile *)> &readerOf);
    void loadAbfFileV10();
    bool loadAbfFileV20();
    void loadLabBook();

    // The segment and row that hold a sample of a channel, or null.
    const MfrSegment_t *segmentFor(long long sample, int channel, long long *row) const;
    // One channel of samples [first, first + count) into out[k * stride].
    void readChannel(long long first, int count, int channel, float *out, int stride) const;

    int status = Opened;
    QString headerFilePath;
    QString basePath;
    QString labBookFileName;
    QVector<MfrSegment_t> segments;
    int channelsCount = 1;
    long long size = 0;
    bool isAbf = false;
    bool isCsv = false;
    bool isDat = false;
    MfrHeader_t header;
    bool existMarkers = false;
    MarkerStore *markerStore = nullptr; // owned
};
