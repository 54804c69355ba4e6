#pragma once

#include "acquisition/config/GuiConfig.h"
#include "acquisition/controls/widgets/ShortKeys.h"
#include "acquisition/display/PlotRules.h"
#include "acquisition/display/PlotTab.h"
#include "acquisition/display/RealTimePlotModel.h"
#include "helper_settings.h"

#include <QPushButton>
#include <QWidget>

#include <cmath>
#include <memory>

// A settings dock whose GUI description mirrors the four kinds of button on
// `mirrored` channels, one group per kind, one dock button per channel that
// counts its clicks. The select buttons start checked (their masks are
// written in the clearing form), the compensation buttons unchecked.
class FakeDock
{
public:
    explicit FakeDock(int mirrored)
    {
        TabConfig *tab = gui.addTab("Channels");
        for (int kind = 0; kind < 4; ++kind) {
            auto group = std::make_unique<ButtonGroupConfig>(kind == GCF_DELEGATE_ZAP ? ButtonGroupConfig::ZapButton
                                                                                       : ButtonGroupConfig::CheckButton);
            group->name = QString("kind %1").arg(kind);
            for (int ch = 0; ch < mirrored; ++ch) {
                auto *b = new QPushButton(&holder);
                b->setCheckable(kind != GCF_DELEGATE_ZAP);
                buttons[kind].append(b);
                clicks[kind].append(0);
                QObject::connect(b, &QPushButton::clicked, [this, kind, ch] { ++clicks[kind][ch]; });
                group->delegates.append({GcfDelegateTag_t(kind), uint64_t(ch), b, uint64_t(ch), true});
                group->masks[size_t(ch)].clearForm = kind == GCF_DELEGATE_CH_SEL;
            }
            tab->groups.append(gui.adoptGroup(std::move(group)));
        }
    }

    // The main window's wiring: the dock presses the button it is handed.
    void wire(PlotTab &tab)
    {
        auto press = [this](QPushButton *b) {
            if (b)
                b->click();
            else
                ++nullPresses;
        };
        for (auto signal : {&PlotTab::chSelDelegate, &PlotTab::chCmpDelegate, &PlotTab::zapDelegate,
                            &PlotTab::chOnDelegate})
            QObject::connect(&tab, signal, &holder, press);
    }

    int totalClicks() const
    {
        int sum = 0;
        for (const QVector<int> &k : clicks)
            for (int c : k)
                sum += c;
        return sum;
    }

    GuiConfig gui;
    QWidget holder;
    QVector<QPushButton *> buttons[4];
    QVector<int> clicks[4];
    int nullPresses = 0;
};

// Model, dock and tab of one device; the tab goes first.
struct TabFixture
{
    explicit TabFixture(int channels, int mirrored = -1)
        : model(unsigned(channels), {}), dock(mirrored < 0 ? channels : mirrored),
          tab(&model, &dock.gui, model.getCutFrequencies())
    {
        ShortKeys::getInstance().setMainWindow(&mainWindow);
        dock.wire(tab);
    }
    ~TabFixture()
    {
        ShortKeys::getInstance().clear();
        ShortKeys::getInstance().setMainWindow(nullptr);
    }

    TemporarySettings store;
    QWidget mainWindow;
    RealTimePlotModel model;
    FakeDock dock;
    PlotTab tab;
};

// count packets of distinct sines, channel c at c + 1 cycles per second at
// 1 kHz, the voltage a slow triangle; handed to the model on this thread.
inline void feedSines(RealTimePlotModel &model, int count, int first = 0)
{
    const int n = int(model.getCurrentChannelsCount());
    std::vector<DataPacket> batch;
    batch.reserve(size_t(count));
    for (int i = first; i < first + count; ++i) {
        DataPacket p(n, 1);
        for (int c = 0; c < n; ++c)
            p.setValue(c, float(150 * std::sin(2 * M_PI * (c + 1) * i / 1000.0) + 10 * c));
        p.setVc(float(std::abs((i % 2000) - 1000) / 10.0 - 50));
        batch.push_back(p);
    }
    model.receiveBuffer(&batch);
}

inline QPair<double, double> axisRange(RealTimePlot *plot, QwtPlot::Axis axis)
{
    const QwtScaleDiv d = utils::currentScale(plot->getPlot(), axis);
    return {d.lowerBound(), d.upperBound()};
}
