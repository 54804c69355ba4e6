#pragma once

#include "acquisition/config/Config.h"
#include "acquisition/controls/inputs/MaskObject.h"

#include <QList>
#include <QRadioButton>

class GroupConfig;
class RadioGroupConfig;

// One choice of a radio group: contributes its register assignment while
// checked, and on selection announces sampling rate, fast modality,
// information text and current range as its group declares them.
class RadioWidget : public QRadioButton, public MaskObject
{
    Q_OBJECT

public:
    RadioWidget(int informationNumber, int fastFlagWord, int oversamplingInhibitionWord, CONF_MASK mask);

    // Component `component` of `group`; indexes beyond the group's lists (masks,
    // ranges, sampling rates) are logged and get the neutral value.
    static RadioWidget *fromGroup(RadioGroupConfig *group, int component, const QList<double> &samplingRates);

    CONF_MASK getMask() override;
    std::vector<CONF_MASK> getMasks() override;
    bool isAvailable() override;

    GroupConfig *getGroup() const { return group; }
    CurrentRange_t getRange() const { return range; }
    bool hasRange() const { return rangeKnown; }
    int getInfoNumber() const { return infoNumber; }
    bool hasSamplingRate() const { return samplingRateSet; }
    double getSamplingRate() const { return samplingRate; }
    bool isFast() const { return fastFlag; }
    bool groupHasFastFlags() const { return hasFastFlags; }
    bool isOversamplingInhibited() const { return oversamplingInhibited; }

signals:
    void fastModality(bool fast);
    void onChecked(CONF_MASK mask);
    void infoDataChanged(QString text, int informationNumber);
    void rangeChanged(CurrentRange_t range);
    void samplingRateChanged(double rate, bool oversamplingInhibited);

public slots:
    void onSelected(bool b);

private:
    CONF_MASK mask;
    int infoNumber = -1;
    bool fastFlag = false;
    bool hasFastFlags = false;
    double samplingRate = 1000.0;
    bool samplingRateSet = false;
    bool oversamplingInhibited = false;
    GroupConfig *group = nullptr;
    CurrentRange_t range;
    bool rangeKnown = true;
};
