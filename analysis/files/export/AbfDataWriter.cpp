/*
 * Builds the export's ABF writer from a recording's header, with the scale and creator fixed at
 * construction. startSaving refuses a header whose range is not a finite value above 0. Before
 * handing on to the common header writer, it parses the header text as it will be written and
 * stores in headerRefusal why its channel list would not read the files back, if it would not.
 * formatRefusal reports that reason only when the common refusal is empty, and gives an
 * export-worded message when no channel is recorded.
 */
#include "analysis/files/export/AbfDataWriter.h"

#include "analysis/files/GlvHeader.h"

#include <cmath>

namespace pnq {

AbfDataWriter::AbfDataWriter(const MfrHeader_t &header)
    : HeaderDataWriter<::AbfDataWriter>(header, scaleOf(header), creator()), range(float(header.range))
{
}

AbfDataWriter::~AbfDataWriter()
{
    // Stopped here as well, so the worker has ended before this level's members (range,
    // headerRefusal) are destroyed.
    stop();
    waitForWorker();
}

const char *const AbfDataWriter::ChannelListText =
    "The recording's header does not list its channels as distinct channels of the device, in order "
    "(its \"Channels:\" and \"Active channels:\" lines): ABF files, one per channel and named by it, would "
    "not read back as the recording shows.\nDAT and CSV files keep every channel.";

AbfScale_t AbfDataWriter::scaleOf(const MfrHeader_t &header)
{
    AbfScale_t scale;
    scale.rangeMax = float(header.range);
    scale.rangeUnit = header.rangeUnit;
    // Two bytes per stored value.
    scale.channelBytes = 2;
    // Codes from -32768 to 32768 at 0.1 mV: 3276.8 mV either way.
    scale.vcLowest = -VoltageCodes;
    scale.vcHighest = VoltageCodes;
    scale.vcMvPerCode = VoltageMvPerCount;
    return scale;
}

AbfCreator_t AbfDataWriter::creator()
{
    return AbfCreator_t{QStringLiteral("PNQ"), QStringLiteral("1.4.6")};
}

bool AbfDataWriter::startSaving(QString header, QVector<QString> infos, QString labBookPath, bool timeColumn)
{
    // NaN fails both tests, so a NaN, an infinite, a 0 or a negative range such as -5 returns
    // false before anything is written.
    if (!(std::isfinite(range) && range > 0))
        return false;
    // No time column in ABF files.
    Q_UNUSED(timeColumn)
    if (checkStarted())
        return false;
    // The text is built and parsed here, before the base writes it, so the check sees the channel
    // lists as a reader of that header would.
    headerRefusal = channelListRefusal(glv::parse(buildHeader(header, infos, QDateTime::currentDateTime())),
                                       channelNumbers);
    return HeaderDataWriter<::AbfDataWriter>::startSaving(std::move(header), std::move(infos), std::move(labBookPath),
                                                          false);
}

QString AbfDataWriter::channelListRefusal(const MfrHeader_t &written, const QVector<int> &channels)
{
    // The equality already demands the same list, so the loop only checks range and order.
    // Example: channels {0,2} with a switchedOff list of size 4 fit; {2,0} fails the order test,
    // and {0,5} fails the range test.
    bool fits = written.activeChannels == channels;
    for (int k = 0; fits && k < channels.size(); ++k) {
        const int c = channels.at(k);
        // The reader looks for the files of channels 1 to the device's count, in turn.
        fits = c >= 0 && c < written.switchedOff.size() && (k == 0 || c > channels.at(k - 1));
    }
    // An empty channel list is never refused here; formatRefusal reports it with its own message.
    return fits || channels.isEmpty() ? QString() : QString::fromLatin1(ChannelListText);
}

QString AbfDataWriter::formatRefusal() const
{
    // In an export's words; any other refusal as a recording's.
    if (channelNumbers.isEmpty())
        return noCurrentChannelText(QStringLiteral("export"));
    // Common refusals take precedence; headerRefusal stays empty unless startSaving found a
    // mismatch.
    const QString common = HeaderDataWriter<::AbfDataWriter>::formatRefusal();
    return common.isEmpty() ? headerRefusal : common;
}

} // namespace pnq
