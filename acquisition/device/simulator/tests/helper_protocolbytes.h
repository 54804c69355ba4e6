/*
 * Builds, from a parsed configuration, the value controls the settings dock would create, and
 * combines their masks into the configuration bytes. The constructor walks each tab's value
 * groups, picks the control type per group, and keeps the main trial parameter as the selector
 * apart from the other parameters. It then adds one control for each value slot of the single
 * custom protocol table the configuration has. bytes() layers every control's masks over the base
 * bytes. The sender keeps a reference, so the Config must outlive it.
 */
#pragma once

// The configuration bytes the settings dock's value controls send, without a
// dock: one real control per value group of the protocol tab and of the
// custom protocol table, each encoding as the dock builds it.
#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFile.h"
#include "acquisition/config/ConfigParser.h"
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"
#include "acquisition/controls/inputs/TrialOffsetBinaryWidget.h"
#include "acquisition/controls/inputs/TrialSignAbsWidget.h"
#include "acquisition/controls/inputs/ValueSignAbsWidget.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <memory>
#include <vector>

// A missing sample source stops the test run through qFatal instead of returning empty text.
inline QString sampleSource(const QString &name)
{
    QFile f(QDir::cleanPath(QString(SAMPLE_CONFIGS_DIR "/src/") + name + ".txt"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no sample configuration %s", qPrintable(name));
    return QString::fromLatin1(f.readAll());
}

// Writes the text scrambled with utils::encrypt; a file that cannot be opened stops the run.
inline void writeScrambled(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(utils::encrypt(text));
}

class ProtocolSender
{
public:
    explicit ProtocolSender(const Config &c) : config(c)
    {
        const TrialConfig *trial = c.getTrialConfig();
        for (const TabConfig *tab : trial->tabs)
            for (GroupConfig *g : tab->groups) {
                auto *v = dynamic_cast<ValueGroupConfig *>(g);
                if (!v)
                    continue;
                // Voltage-clamp groups use the offset-binary control unless the configuration sets
                // vholdSignAbs; every other group uses the sign-and-magnitude trial control.
                ValueWidget *w = v->isVc && !c.vholdSignAbs
                    ? static_cast<ValueWidget *>(new TrialOffsetBinaryWidget(nullptr, v))
                    : new TrialSignAbsWidget(nullptr, v);
                // controls owns every widget; selector, parameters and custom only point into it.
                controls.emplace_back(w);
                if (g == trial->mainTrialParam)
                    selector = w;
                else
                    parameters << w;
            }
        auto fromTable = [&](const auto *table) {
            for (int s = 0; table && s < table->SlotCount; ++s)
                if (auto *v = dynamic_cast<ValueGroupConfig *>(table->getValueGroup(s))) {
                    custom.insert(s, new ValueSignAbsWidget(nullptr, v));
                    controls.emplace_back(custom.value(s));
                }
        };
        // Only one custom table is read, in this order of precedence, even if the configuration
        // flags more than one.
        if (c.hasCustomProtocolTab)
            fromTable(c.getCustomProtocolConfig());
        else if (c.hasCustomProtocolF20Tab)
            fromTable(c.getCustomProtocolF20Config());
        else if (c.hasCustomProtocolReduxTab)
            fromTable(c.getCustomProtocolReduxConfig());
    }

    // Every control's masks over the base bytes, then the apply strobe when asked;
    // the custom pattern in place of the selector's value when asked.
    QByteArray bytes(bool strobe, bool customPattern = false) const
    {
        // Each call starts from a fresh copy of the base bytes, so calls do not affect one
        // another.
        std::vector<unsigned char> b = config.copyBaseBytes();
        for (const auto &w : controls) {
            const bool pattern = customPattern && w.get() == selector;
            // With customPattern, the selector contributes its masks for index 15 instead of those
            // for its current value.
            for (const CONF_MASK &m : pattern ? w->getMasksbyIndex(15) : w->getMasks())
                Config::applyMaskBytes(m, b);
        }
        // The apply strobe's mask is applied last, after every value mask.
        if (strobe)
            Config::applyMaskBytes(config.getTrialConfig()->applyMask, b);
        return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
    }

    const Config &config;
    std::vector<std::unique_ptr<ValueWidget>> controls;
    ValueWidget *selector = nullptr;
    QList<ValueWidget *> parameters;
    QMap<int, ValueWidget *> custom;
};
