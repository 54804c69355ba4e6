#include "tools/ccftool/CcfTool.h"

#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFile.h"
#include "acquisition/config/ConfigParser.h"
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"

#include <QFile>
#include <QTextStream>

#include <memory>

namespace {

bool readAll(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "Cannot read " + path + ": " + file.errorString();
        return false;
    }
    *bytes = file.readAll();
    return true;
}

bool writeAll(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        *error = "Cannot write " + path + ": " + file.errorString();
        return false;
    }
    return true;
}

QString kindOf(const GroupConfig *group)
{
    if (const auto *button = dynamic_cast<const ButtonGroupConfig *>(group)) {
        switch (button->buttonType) {
        case ButtonGroupConfig::CheckButton: return "checkbutton";
        case ButtonGroupConfig::ZapButton: return "zapbutton";
        default: return "button";
        }
    }
    return group->getType();
}

// Custom-protocol slot of a group, or -1 (only the custom-protocol trees have slots).
template <int N>
int slotIn(const GuiConfig *tree, const GroupConfig *group)
{
    const auto *table = dynamic_cast<const CustomProtocolSlots<N> *>(tree);
    return table ? table->getValueIdx(group) : -1;
}

void describeTree(QStringList &out, const QString &label, const GuiConfig *tree)
{
    if (!tree)
        return;
    for (const TabConfig *tab : tree->tabs) {
        out << label + " \"" + tab->name + "\"" + (tab->visible ? "" : " (invisible)");
        for (const GroupConfig *group : tab->groups) {
            QString line = "  " + kindOf(group) + " \"" + group->name + "\"";
            QStringList notes;
            if (group->isMainTrialParam)
                notes << "protocol selector";
            int slot = slotIn<40>(tree, group);
            if (slot < 0)
                slot = slotIn<76>(tree, group);
            if (slot < 0)
                slot = slotIn<16>(tree, group);
            if (slot >= 0)
                notes << "slot " + QString::number(slot);
            if (!notes.isEmpty())
                line += " (" + notes.join(", ") + ")";
            out << line + ": " + group->componentNames.join(", ");
        }
    }
}

} // namespace

namespace ccftool {

bool encodeFile(const QString &plainPath, const QString &outPath, QString *error)
{
    QByteArray plain;
    if (!readAll(plainPath, &plain, error))
        return false;
    return writeAll(outPath, utils::encrypt(QString::fromLatin1(plain.constData(), plain.size())), error);
}

bool decodeFile(const QString &scrambledPath, const QString &outPath, QString *error)
{
    QByteArray scrambled;
    if (!readAll(scrambledPath, &scrambled, error))
        return false;
    return writeAll(outPath, utils::decrypt(scrambled).toLatin1(), error);
}

QString summary(const Config &config)
{
    QStringList out;
    out << "bytes: " + QString::number(config.confBytesLength());
    for (const ProtocolRecord &p : config.protocols) {
        if (p.id < 0 || p.id >= Config::ProtocolCount)
            continue;
        out << QString("protocol %1: %2 bytes per frame (%3 values x %4 instants + %5 sync bytes)")
                   .arg(p.id)
                   .arg(p.framePacketSize())
                   .arg(p.channels)
                   .arg(p.syncEvery)
                   .arg(p.syncBytes);
    }
    out << "current channels: " + QString::number(config.getCurrentChannelsCount());
    out << "voltage channels: " + QString::number(config.getVcChannelsCount());

    QStringList ranges;
    if (const GuiConfig *gui = config.getGuiConfig()) {
        for (const TabConfig *tab : gui->tabs)
            for (const GroupConfig *group : tab->groups) {
                const auto *radio = dynamic_cast<const RadioGroupConfig *>(group);
                if (!radio || !radio->isRange)
                    continue;
                for (const CurrentRange_t &r : radio->ranges)
                    if (!r.unit.isEmpty())
                        ranges << QString::number(r.max) + " " + r.unit;
            }
    }
    out << "ranges: " + ranges.join(", ");

    QStringList rates;
    for (double rate : config.samplingRates)
        rates << QString::number(rate, 'g', 12);
    out << "sampling rates: " + rates.join(", ") + (rates.isEmpty() ? "" : " Hz");

    describeTree(out, "tab", config.getGuiConfig());
    describeTree(out, "trial tab", config.getTrialConfig());
    describeTree(out, "custom protocol tab", config.getCustomProtocolConfig());
    describeTree(out, "custom protocol tab (20 pulses)", config.getCustomProtocolF20Config());
    describeTree(out, "custom protocol tab (no pulses)", config.getCustomProtocolReduxConfig());
    return out.join('\n') + '\n';
}

QString checkReport(const QString &path, bool *success)
{
    ConfigParser parser(path);
    std::unique_ptr<Config> config(parser.parse());
    *success = config->status == QLatin1String("SUCCESS");
    QString report = config->status + '\n';
    if (*success)
        report += summary(*config);
    return report;
}

int run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const QString usage = "usage: ccftool encode PLAIN OUT\n"
                          "       ccftool decode SCRAMBLED OUT\n"
                          "       ccftool check FILE\n";
    const QString command = args.value(0);
    QString error;
    if ((command == "encode" || command == "decode") && args.size() == 3) {
        const bool ok = command == "encode" ? encodeFile(args[1], args[2], &error)
                                            : decodeFile(args[1], args[2], &error);
        if (!ok) {
            err << error << '\n';
            return 1;
        }
        return 0;
    }
    if (command == "check" && args.size() == 2) {
        bool success = false;
        out << checkReport(args[1], &success);
        return success ? 0 : 1;
    }
    err << usage;
    return 2;
}

} // namespace ccftool
