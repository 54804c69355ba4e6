#include "analysis/files/MultiFileReader.h"

#include "analysis/files/DataReader.h"
#include "analysis/files/GlvHeader.h"
#include "analysis/files/MarkerStore.h"
#include "common/pipeline/BoundedRead.h"
#include "common/pipeline/SamplingRate.h"
#include "common/writers/LabBookFormat.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

MultiFileReader::MultiFileReader(QString headerPath) : headerFilePath(std::move(headerPath))
{
    loadHeaderFile();
    // Read as the damaged file it is, before any data file is looked at.
    if (header.damaged) {
        status = UnreadableAbf;
        return;
    }
    // A rate that cannot place samples in time would make every time shown meaningless.
    if (header.loadable && !samplingrate::isUsable(header.samplingRateHz)) {
        header.loadable = false;
        header.notLoadableReason = glv::rateRefusal(header);
    }
    if (!header.loadable) {
        status = NotLoadable;
        return;
    }
    channelsCount = header.activeChannelsNumber + 1;
    basePath = headerFilePath.left(headerFilePath.lastIndexOf(QLatin1Char('.')));
    labBookFileName = basePath + LabBookFormat::FileSuffix;
    size = 0;
    if (basePath.size() >= MaxBasePathLength) {
        status = PathTooLong;
        return;
    }
    if (anyDataFile(QStringLiteral(".dat"))) {
        isDat = true;
        loadDatFile();
    } else if (anyDataFile(QStringLiteral(".csv"))) {
        isCsv = true;
        loadCsvFile();
    } else if (anyDataFile(QStringLiteral(".abf"))) {
        isAbf = true;
        if (header.version == 0)
            loadAbfFileV10();
        else if (!loadAbfFileV20())
            return;
    } else {
        status = NoDataFiles;
        return;
    }
    loadLabBook();
    status = Opened;
}

MultiFileReader::~MultiFileReader()
{
    for (const MfrSegment_t &s : qAsConst(segments))
        delete s.reader;
    delete markerStore;
}

void MultiFileReader::loadHeaderFile()
{
    // An unreadable (or endless) header reads as an empty version 1.0 header.
    QByteArray bytes;
    utils::readBounded(headerFilePath, utils::MaxHeaderFileBytes, &bytes);
    header = glv::parse(QString::fromUtf8(bytes));
}

bool MultiFileReader::anyDataFile(const QString &extension) const
{
    const QFileInfo info(headerFilePath);
    const QString name = info.fileName().left(info.fileName().lastIndexOf(QLatin1Char('.')));
    // Compared as text: characters of the name are no wildcards.
    const QStringList files = info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    return std::any_of(files.begin(), files.end(), [&](const QString &file) {
        return file.size() >= name.size() + extension.size() && file.startsWith(name) && file.endsWith(extension);
    });
}

const MfrSegment_t *MultiFileReader::segmentFor(long long sample, int channel, long long *row) const
{
    if (channel < 0 || channel >= channelsCount || sample < 0)
        return nullptr;
    const bool voltage = channel == channelsCount - 1;
    if (isAbf && header.version == 0) {
        // One file per channel, its rows the samples; the voltage is in every file.
        const int index = voltage ? 0 : channel;
        if (index >= segments.size())
            return nullptr;
        *row = sample;
        return &segments.at(index);
    }
    const auto covers = [sample](const MfrSegment_t &s) { return s.first <= sample && sample < s.end; };
    if (isAbf) {
        for (const MfrSegment_t &s : segments) {
            if ((voltage || s.channel == channel) && covers(s)) {
                *row = sample - s.first;
                return &s;
            }
        }
        return nullptr;
    }
    // Raw and CSV files follow each other without gaps: only the last one
    // beginning at or before the sample can cover it, found by halving.
    const auto after = std::upper_bound(segments.begin(), segments.end(), sample,
                                        [](long long x, const MfrSegment_t &s) { return x < s.first; });
    if (after == segments.begin() || !covers(*(after - 1)))
        return nullptr;
    *row = sample - (after - 1)->first;
    return &*(after - 1);
}

float MultiFileReader::getSampleAt(long long sample, int channel)
{
    long long row = 0;
    const MfrSegment_t *s = segmentFor(sample, channel, &row);
    if (!s)
        return 0;
    int column = channel;
    if (isAbf)
        column = channel == channelsCount - 1 ? 1 : 0;
    return s->reader->getFloatAt(row, column);
}

void MultiFileReader::readChannel(long long first, int count, int channel, float *out, int stride) const
{
    for (int k = 0; k < count;) {
        const long long sample = first + k;
        long long row = 0;
        const MfrSegment_t *s = segmentFor(sample, channel, &row);
        if (!s) {
            out[qint64(k) * stride] = 0;
            ++k;
            continue;
        }
        // The run this segment serves: up to its end, and for the voltage of ABF
        // files up to where an earlier listed segment would take over.
        long long runEnd = std::min<long long>(first + count, s->end);
        if (isAbf && header.version == 0)
            runEnd = first + count;
        else if (isAbf) {
            for (const MfrSegment_t &other : segments) {
                if (&other == s)
                    break;
                if (other.first > sample && (channel == channelsCount - 1 || other.channel == channel))
                    runEnd = std::min(runEnd, other.first);
            }
        }
        const int n = int(runEnd - sample);
        const int column = isAbf ? (channel == channelsCount - 1 ? 1 : 0) : channel;
        s->reader->readColumn(row, n, column, out + qint64(k) * stride, stride);
        k += n;
    }
}

void MultiFileReader::getSamples(long long first, int count, float *out)
{
    if (count <= 0)
        return;
    if (!isAbf) {
        // Rows of raw and CSV files are the recording's rows: copied whole.
        for (int k = 0; k < count;) {
            long long row = 0;
            const MfrSegment_t *s = segmentFor(first + k, 0, &row);
            if (!s) {
                std::fill_n(out + qint64(k) * channelsCount, channelsCount, 0.0f);
                ++k;
                continue;
            }
            const int n = int(std::min<long long>(count - k, s->end - (first + k)));
            s->reader->readRows(row, n, out + qint64(k) * channelsCount);
            k += n;
        }
        return;
    }
    for (int c = 0; c < channelsCount; ++c)
        readChannel(first, count, c, out + c, channelsCount);
}
