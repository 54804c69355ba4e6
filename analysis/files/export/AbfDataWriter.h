#pragma once

#include "analysis/files/export/DataWriter.h"
#include "common/writers/AbfDataWriter.h"

namespace pnq {

// ABF 2.0 files of an export: one file per recorded channel, its current at
// the header's range and the applied voltage at ten counts per mV, made by
// this program.
class AbfDataWriter : public HeaderDataWriter<::AbfDataWriter>
{
public:
    static constexpr float VoltageMvPerCount = 0.1f;
    static constexpr int VoltageCodes = 32768;
    static const char *const ChannelListText;

    explicit AbfDataWriter(const MfrHeader_t &header);
    ~AbfDataWriter() override;

    static AbfScale_t scaleOf(const MfrHeader_t &header);
    static AbfCreator_t creator();
    // The files are named by channel and read back in the order of the
    // channels the header has: they hold what they say only when the header
    // written (as read) lists exactly the channels (0-based) the files are
    // named by, distinct device channels in increasing order. Why not, or
    // empty when it does (or lists none: that is refused as such).
    static QString channelListRefusal(const MfrHeader_t &written, const QVector<int> &channels);

    // Fails, writing nothing, for a header without a range above 0: its files
    // would store a range of 0 and could not be read back; and for a header
    // whose channel list would not read the files back (startRefusal() says why).
    bool startSaving(QString header, QVector<QString> infos, QString labBookPath, bool timeColumn) override;

    // An export has no lab-book tags to wait for: its job closes the files
    // right after the stop, on whichever thread stops it (one without an
    // event loop takes no timer).
    void finishSaving() override {}

protected:
    QString formatRefusal() const override;

private:
    const float range;
    QString headerRefusal;
};

} // namespace pnq
