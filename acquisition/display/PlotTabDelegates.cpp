// The plot tab's mirrors of the settings dock's per-channel buttons.
#include "acquisition/display/PlotTab.h"
#include "acquisition/display/RealTimePlotModel.h"

#include <QDebug>
#include <QPushButton>
#include <qwt_plot.h>

// Maps a kind to its list of mirrors, the buttons on the plots, with one per channel on each
// layout. It returns null for a kind outside the four, so callers check the result.
QVector<PlotTab::DelegatingMapItem_t *> *PlotTab::mirrorList(int kind)
{
    switch (kind) {
    case GCF_DELEGATE_CH_SEL: return &chSelMirrors;
    case GCF_DELEGATE_CH_COMP: return &chCmpMirrors;
    case GCF_DELEGATE_ZAP: return &zapMirrors;
    case GCF_DELEGATE_CH_ON: return &chOnMirrors;
    default: return nullptr;
    }
}

// Maps a kind to its list of dock buttons, one per channel, to which the mirrors' requests are
// forwarded.
QVector<PlotTab::DelegatingMapItem_t *> *PlotTab::pairSet(int kind)
{
    switch (kind) {
    case GCF_DELEGATE_CH_SEL: return &chSelPairs;
    case GCF_DELEGATE_CH_COMP: return &chCmpPairs;
    case GCF_DELEGATE_ZAP: return &zapPairs;
    case GCF_DELEGATE_CH_ON: return &chOnPairs;
    default: return nullptr;
    }
}

bool PlotTab::hasMirror(const RealTimePlot *plot, int channel, int kind)
{
    // A mirror is on the plot when its button's parent widget is that plot. The kind must have a
    // list, which holds for the four kinds the caller loops over.
    for (const DelegatingMapItem_t *mirror : qAsConst(*mirrorList(kind)))
        if (mirror->channel == channel && mirror->widget->parentWidget() == plot)
            return true;
    return false;
}

// For each group of each configured tab and each of the four kinds, takes the group's first
// delegate entry for the channel, picks or makes the mirror on the plot, sets its starting state,
// and records it with its dock button. The own and has arrays are indexed by kind, so
// GCF_DELEGATE_CH_SEL to GCF_DELEGATE_CH_ON must be 0 to 3.
void PlotTab::findAndSetDelegates(int channel, RealTimePlot *plot, RtpType_t type)
{
    if (!guiConfig || (type != RTP_CHANNEL_PLOT && type != RTP_OVERLAPPED_PLOT))
        return;
    for (const TabConfig *tab : qAsConst(guiConfig->tabs)) {
        for (GroupConfig *group : tab ? tab->groups : QList<GroupConfig *>()) {
            if (!group)
                continue;
            for (int kind = GCF_DELEGATE_CH_SEL; kind <= GCF_DELEGATE_CH_ON; ++kind) {
                const GcfDelegateItem_t *entry = nullptr;
                for (const GcfDelegateItem_t &d : qAsConst(group->delegates)) {
                    if (d.channel == uint64_t(channel) && d.kind == kind) {
                        entry = &d;
                        break;
                    }
                }
                if (!entry)
                    continue;
                // Entries come from the configuration file: one that names no
                // record, or has no dock button to press, mirrors nothing.
                if (entry->component >= uint64_t(GroupConfig::MaskCount)) {
                    qDebug().noquote() << "Delegate of group" << group->name << "names component"
                                       << entry->component << "beyond its records: skipped";
                    continue;
                }
                // qobject_cast gives null when the control is missing or is not a push button.
                auto *dockButton = qobject_cast<QPushButton *>(entry->ctrl);
                if (!dockButton) {
                    qDebug().noquote() << "Delegate of group" << group->name << "component" << entry->component
                                       << "has no dock button: skipped";
                    continue;
                }
                // One mirror per kind and channel on a plot, or one click would
                // reach the dock twice.
                if (hasMirror(plot, channel, kind)) {
                    qDebug().noquote() << "Delegate of group" << group->name << "repeats a mirror of channel"
                                       << channel << ": skipped";
                    continue;
                }

                DelegatedButton *button = nullptr;
                // A channel plot already owns one button of each kind and is only given the
                // channel, while the overlapped plot gets a new button for each channel.
                if (type == RTP_CHANNEL_PLOT) {
                    DelegatedButton *own[] = {plot->getChSelButton(), plot->getChCmpButton(), plot->getZapButton(),
                                              plot->getChOnButton()};
                    button = own[kind];
                    if (button)
                        button->channel = channel;
                } else {
                    switch (kind) {
                    case GCF_DELEGATE_CH_SEL:
                        button = plot->addChSelButtons(channel);
                        break;
                    case GCF_DELEGATE_CH_COMP:
                        button = plot->addChCmpButtons(channel);
                        break;
                    case GCF_DELEGATE_ZAP:
                        button = plot->addZapButtons(channel);
                        break;
                    default:
                        button = plot->addChOnButtons(channel);
                        break;
                    }
                }
                if (!button)
                    continue;
                // Starting state: protocol and compensation follow the component's clearForm flag,
                // on/off starts on, and zap has none.
                if (kind == GCF_DELEGATE_CH_SEL || kind == GCF_DELEGATE_CH_COMP)
                    button->setChecked(group->masks[size_t(entry->component)].clearForm);
                else if (kind == GCF_DELEGATE_CH_ON)
                    button->setChecked(true);

                // The mirror is added every time, but the dock button only for the first entry of
                // this kind and channel.
                updateDelegateButtonsList(channel, button, GcfDelegateTag_t(kind));
                setDelegatePairSet(pairSet(kind), channel, dockButton);
                plot->enableDelegate(button);
                button->setVisible(entry->visible);
                // Only the channel layout sets these flags, so the all-channel buttons exist only
                // when the channel plots have mirrors.
                if (type == RTP_CHANNEL_PLOT) {
                    bool *has[] = {&hasChSelDelegates, &hasChCmpDelegates, &hasZapDelegates, &hasChOnDelegates};
                    *has[kind] = true;
                }
            }
        }
    }
}

// Registers the button in the kind's mirror list and connects its clicks to that kind's handler.
// records owns each record, so the list pointers stay valid as long as the tab. The channel check
// keeps later per-channel indexing within the n entries.
void PlotTab::updateDelegateButtonsList(int channel, DelegatedButton *button, GcfDelegateTag_t tag)
{
    QVector<DelegatingMapItem_t *> *list = mirrorList(tag);
    if (!button || !list)
        return;
    if (channel < 0 || channel >= n) {
        qDebug().noquote() << "Mirror button of channel" << channel << "beyond the plots: ignored";
        return;
    }
    records.push_back(std::make_unique<DelegatingMapItem_t>(DelegatingMapItem_t{channel, button}));
    DelegatingMapItem_t *record = records.back().get();
    switch (tag) {
    case GCF_DELEGATE_CH_SEL:
        connect(button, &QPushButton::clicked, this, &PlotTab::onSelChannelRequest);
        break;
    case GCF_DELEGATE_CH_COMP:
        connect(button, &QPushButton::clicked, this, &PlotTab::onCmpChannelRequest);
        break;
    case GCF_DELEGATE_ZAP:
        connect(button, &QPushButton::clicked, this, &PlotTab::onZapChannelRequest);
        break;
    case GCF_DELEGATE_CH_ON:
        // On/off passes the button itself. A mirror switched off while its channel is locked for
        // saving is disabled again.
        connect(button, &QPushButton::clicked, this, [this, button, channel](bool checked) {
            onOffRequest(button);
            if (!checked && lockedOffChannels[channel])
                button->setEnabled(false);
        });
        break;
    }
    list->append(record);
}

// The first widget given for a channel is kept; later ones for the same channel are dropped.
void PlotTab::setDelegatePairSet(QVector<DelegatingMapItem_t *> *set, int channel, QWidget *widget)
{
    for (const DelegatingMapItem_t *pair : qAsConst(*set))
        if (pair->channel == channel)
            return;
    records.push_back(std::make_unique<DelegatingMapItem_t>(DelegatingMapItem_t{channel, widget}));
    set->append(records.back().get());
}

// Clicks every other mirror of the channel whose checked state differs from checked, so both
// layouts show the same state. Zap has no state and is left alone.
void PlotTab::synchronizeDelegateButtons(int channel, DelegatedButton *button, bool checked, GcfDelegateTag_t tag)
{
    if (tag == GCF_DELEGATE_ZAP)
        return;
    const QVector<DelegatingMapItem_t *> *list = mirrorList(tag);
    if (!list)
        return;
    for (const DelegatingMapItem_t *mirror : *list) {
        auto *other = static_cast<QPushButton *>(mirror->widget);
        // Its own request stops at the busy flag.
        if (mirror->channel == channel && other != button && other->isChecked() != checked)
            other->click();
    }
}

void PlotTab::onSelChannelRequest()
{
    // sender() is the clicked mirror. When the slot is called any other way, the cast fails and
    // checkedRequest returns.
    checkedRequest(GCF_DELEGATE_CH_SEL, qobject_cast<DelegatedButton *>(sender()));
}

void PlotTab::onCmpChannelRequest()
{
    checkedRequest(GCF_DELEGATE_CH_COMP, qobject_cast<DelegatedButton *>(sender()));
}

void PlotTab::checkedRequest(GcfDelegateTag_t kind, DelegatedButton *from)
{
    // busy stays set while the mirrors are brought in step, so their clicks, which come back here,
    // stop at once. The dock button is therefore signalled only for the first click, and the pair
    // list holds one per channel.
    bool &busy = kind == GCF_DELEGATE_CH_SEL ? chSelBusy : chCmpBusy;
    if (!from || busy)
        return;
    busy = true;
    for (const DelegatingMapItem_t *pair : qAsConst(*pairSet(kind))) {
        if (pair->channel != from->channel)
            continue;
        synchronizeDelegateButtons(pair->channel, from, from->isChecked(), kind);
        auto *dockButton = static_cast<QPushButton *>(pair->widget);
        if (kind == GCF_DELEGATE_CH_SEL)
            emit chSelDelegate(dockButton);
        else
            emit chCmpDelegate(dockButton);
    }
    busy = false;
}

void PlotTab::onZapChannelRequest()
{
    // There is no busy flag because zap mirrors are never brought in step, so each click reaches
    // the dock once.
    auto *from = qobject_cast<DelegatedButton *>(sender());
    if (!from)
        return;
    for (const DelegatingMapItem_t *pair : qAsConst(zapPairs))
        if (pair->channel == from->channel)
            emit zapDelegate(static_cast<QPushButton *>(pair->widget));
}

void PlotTab::onOnChannelRequest()
{
    onOffRequest(qobject_cast<DelegatedButton *>(sender()));
}

void PlotTab::onOffRequest(DelegatedButton *from)
{
    // For the mirror's channel: brings the other mirrors in step, signals the dock button, reports
    // the off state, greys the model's curve and updates offedChannels and shownChannels. For
    // example, switching channel 2 off while hiding sets offedChannels[2], clears shownChannels[2]
    // and hides the plot.
    if (!from || chOnBusy)
        return;
    chOnBusy = true;
    for (const DelegatingMapItem_t *pair : qAsConst(chOnPairs)) {
        const int ch = pair->channel;
        if (ch != from->channel)
            continue;
        const bool on = from->isChecked();
        synchronizeDelegateButtons(ch, from, on, GCF_DELEGATE_CH_ON);
        emit chOnDelegate(static_cast<QPushButton *>(pair->widget));
        emit chOff(ch, !on);
        model->setGrayMode(ch, !on);
        offedChannels[ch] = !on;
        shownChannels[ch] = on || !hidingOffChannels;
        plots[ch]->setVisible(shownChannels[ch]);
        // The grey pen shows at once, also while the display is paused.
        plots[ch]->getPlot()->replot();
        overlappedPlot->getPlot()->replot();
    }
    // The grid is repacked even when no pair matched the channel.
    rearrangeShownChannels();
    chOnBusy = false;
}
