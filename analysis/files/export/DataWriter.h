#pragma once

#include "analysis/files/GlvHeader.h"
#include "analysis/files/GlvHeaderText.h"
#include "analysis/files/MfrHeader.h"
#include "analysis/files/export/FirFilter.h"
#include "analysis/files/export/MovedLabBook.h"
#include "common/writers/DataWriter.h"
#include "common/writers/RecordingFolder.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QVector>

#include <optional>
#include <utility>

// The analysis program's writers: the common recording writers built from a
// recording's header instead of a device, consuming packets that hold the
// recorded channels only. They write the source header back as a version 2.0
// header, copy the source lab book, and (DAT, CSV) may add a time column.
namespace pnq {

// What an export, merge or filtering job asks of its writer, whatever the format.
class DataWriter
{
public:
    virtual ~DataWriter();

    // header: the source recording's whole header text, whose "$INFO"s the
    // infos fill; the lab book at labBookPath is copied into the new folder
    // (a failed copy leaves none); timeColumn asks the DAT and CSV formats
    // for the time in ms after the voltage.
    virtual bool startSaving(QString header, QVector<QString> infos, QString labBookPath, bool timeColumn) = 0;
    // The header file written by the last successful start.
    virtual QString getHeaderFileName() const = 0;
    // The common writer underneath: settings, consumer part, stopSaving(),
    // errorSaving().
    virtual ::DataWriter *writer() = 0;

    // The lab book the new recording gets instead of a copy of the one at
    // startSaving's labBookPath (a merge's, made of every recording's; an
    // exported range's, at its times in the range).
    void setLabBookText(QString text) { labBookText = std::move(text); }

    // The new recording holds the source's samples from this one on (a
    // range export): its header starts at that sample's time.
    void setFirstSample(long long sample) { firstSample = sample; }

    // The device channels a header records: those not switched off, in
    // increasing order; the header's own list when that does not give as many
    // channels as its packets carry.
    static QVector<int> recordedChannels(const MfrHeader_t &header);
    // n packets as blocks of rows, as wide as the widest packet (a value a
    // packet lacks reads 0).
    static std::vector<RowBlock> blocksOf(const DataPacket *packets, int n);

    // The lab-book entry of a copy whose data went through a low-pass cut
    // at cutHz that passes bandHz: a written note at the recording's start
    // (its clock time from acquisitionTime, else now).
    static QString filterEntry(double cutHz, double bandHz, const QString &acquisitionTime, const QDateTime &now);
    // A lab book (UTF-8) with an entry placed before the first entry made
    // after the recording's start, so that the entries stay in time order.
    static QByteArray withStartEntry(const QByteArray &labBook, const QString &entry);

protected:
    long long getFirstSample() const { return firstSample; }
    // glvtext::startedLater, saying in the run log a start it keeps (one
    // that does not read as a date and time).
    static QString rangeStarted(const QString &text, qint64 ms);
    // The new recording's lab book: the given text, or the source's with
    // the entry (when there is one) at the start; none when both are empty.
    // A lab book that cannot be written is left out, as a failed copy.
    void writeLabBook(const QString &sourcePath, const QString &path, const QString &entry) const;

private:
    std::optional<QString> labBookText;
    long long firstSample = 0;
};

// A common writer of the given format, built from a header.
template <class Writer>
class HeaderDataWriter : public Writer, public DataWriter
{
public:
    // extra: what the format's constructor takes after the channel flags.
    template <class... Extra>
    explicit HeaderDataWriter(const MfrHeader_t &header, Extra &&...extra)
        : Writer(recordedChannels(header).size(), 1, header.samplingRateHz, QVector<bool>(),
                 std::forward<Extra>(extra)..., ::DataWriter::batchFor(header.samplingRateHz)),
          acquisitionTime(header.acquisitionTime)
    {
        // Packet value k is recorded channel k.
        const QVector<int> channels = recordedChannels(header);
        QVector<int> positions;
        for (int k = 0; k < channels.size(); ++k)
            positions.append(k);
        this->setChannels(positions, channels);
    }
    // The worker runs this object's overrides: it ends before they go.
    ~HeaderDataWriter() override
    {
        this->stop();
        this->waitForWorker();
    }

    bool startSaving(QString header, QVector<QString> infos, QString labBookPath, bool timeColumn) override
    {
        if (this->checkStarted())
            return false;
        withTime = timeColumn;
        timeIndex = 0;
        headerWritten = false;
        const FirFilter *filter = lowPass();
        cutHz = filter ? filter->cutFrequency : 0;
        bandHz = filter ? filter->halfPowerFrequency() : 0;
        if (!Writer::startSaving(std::move(header), std::move(infos)))
            return false;
        const QString folder = this->getSavePath();
        writeLabBook(labBookPath, utils::recordingLabBookPath(folder, this->getBasePath().mid(folder.size())),
                     cutHz > 0 ? filterEntry(cutHz, bandHz, acquisitionTime, QDateTime::currentDateTime())
                               : QString());
        headerWritten = true;
        return true;
    }
    // Where the folder is now: a working folder may have taken its final name.
    QString getHeaderFileName() const override
    {
        return headerWritten ? this->getBasePath() + QStringLiteral(".glv") : QString();
    }
    ::DataWriter *writer() override { return this; }

    // An export outruns the disk by design and loses nothing (the producer
    // waits): a full queue is no error here.
    bool isBacklogFull() const override { return BufferedConsumer<DataPacket>::isBacklogFull(); }

protected:
    // By the version of the text itself: a merge writes the text of
    // another recording than the one its writer is built from.
    QString buildHeader(const QString &text, const QVector<QString> &infos, const QDateTime &when) const override
    {
        QString converted =
            glvtext::convertHeader(glv::versionOf(text), text, infos, withTime, this->channelNumbers, when);
        if (cutHz > 0)
            converted = glvtext::withBandwidth(converted, cutHz, bandHz);
        if (getFirstSample() > 0)
            converted = rangeStarted(converted, movedlabbook::shiftMs(getFirstSample(), this->samplingRate));
        return converted;
    }
    // The low-pass the currents go through, null when they pass unchanged.
    virtual const FirFilter *lowPass() const { return nullptr; }
    bool hasTimeColumn() const { return withTime; }
    // The time of the next sample in ms, then on to the one after. Taken
    // from the sample's index, so that no rounding accumulates: every time
    // is the exact product to the digits written.
    double nextTime() { return double(timeIndex++) * 1000.0 / this->samplingRate; }

private:
    const QString acquisitionTime;
    bool withTime = false;
    // The low-pass of this start: its cut and the band it passes (0: none).
    double cutHz = 0;
    double bandHz = 0;
    quint64 timeIndex = 0;
    bool headerWritten = false;
};

} // namespace pnq
