#include "tools/ccftool/CcfTool.h"

#include "tools/ccftool/ConfigCheck.h"

#include "common/pipeline/BoundedRead.h"
#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFile.h"
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>


namespace {

bool readAll(const QString &path, QByteArray *bytes, QString *error)
{
    switch (utils::readBounded(path, utils::MaxConfigFileBytes, bytes)) {
    case utils::BoundedRead::Ok:
        return true;
    case utils::BoundedRead::TooLarge:
        *error = "Cannot read " + path + ": larger than any configuration";
        return false;
    case utils::BoundedRead::CannotOpen:
        break;
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    *error = "Cannot read " + path + ": " + file.errorString();
    return false;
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

int run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const QString usage = "usage: ccftool encode PLAIN OUT\n"
                          "       ccftool decode SCRAMBLED OUT\n"
                          "       ccftool check FILE\n";
    const QString command = args.value(0);
    QString error;
    if ((command == "encode" || command == "decode") && args.size() == 3) {
        QByteArray input;
        if (!readAll(args[1], &input, &error)) {
            err << error << '\n';
            return 1;
        }
        // Refused before anything is written: scrambling twice or descrambling
        // plain text gives a file that only looks like it worked.
        const QString refusal = command == "encode" ? plainInputProblem(args[1], input)
                                                    : scrambledInputProblem(args[1], input);
        if (!refusal.isEmpty()) {
            err << refusal << '\n';
            return 1;
        }
        const bool ok = command == "encode" ? encodeFile(args[1], args[2], &error)
                                            : decodeFile(args[1], args[2], &error);
        if (!ok) {
            err << error << '\n';
            return 1;
        }
        if (command == "decode" && input.size() % 2 != 0)
            err << "warning: " << args[1] << " ends inside a character (an odd number of bytes): was it cut short?\n";
        return 0;
    }
    if (command == "check" && args.size() == 2) {
        const QFileInfo file(args[1]);
        if (!file.exists() && !args[1].contains('/')) {
            err << "check takes the path of a scrambled configuration file, and there is no file \"" << args[1]
                << "\" here (the sample configurations are built into the build folder's configs/, e.g. "
                   "build/configs/mira_1ch.ccf2)\n";
            return 1;
        }
        if (file.isDir()) {
            err << "check takes the path of a scrambled configuration file; " << args[1] << " is a folder\n";
            return 1;
        }
        const CheckResult result = checkFile(args[1]);
        out << result.report();
        return result.exitStatus();
    }
    err << usage;
    return UsageError;
}

QString plainInputProblem(const QString &path, const QByteArray &bytes)
{
    const TextShape shape = shapeOf(bytes);
    if (shape.empty || shape.plainIsText)
        return QString();
    if (shape.scrambledIsText)
        return path + " is scrambled already: encode takes a plain text file";
    return path + " does not look like a plain configuration text (it holds control characters)";
}

QString scrambledInputProblem(const QString &path, const QByteArray &bytes)
{
    const TextShape shape = shapeOf(bytes);
    if (shape.empty || shape.scrambledIsText)
        return QString();
    if (shape.plainIsText)
        return path + " is a plain text file, not a scrambled configuration: there is nothing to decode";
    return path + " does not look like a scrambled configuration (descrambled, it holds control characters)";
}

} // namespace ccftool
