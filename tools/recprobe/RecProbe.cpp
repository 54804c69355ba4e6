/*
 * Probes a recording from the command line: run() first checks every option, then opens the
 * recording with MultiFileReader, prints its header and carries out each option in the order
 * given. Each printing helper writes plain text lines to the output stream, and numbers go through
 * number(). Sample dumps read blocks of instants into one reused buffer. A first argument of
 * "export" hands the rest to runExport.
 */
#include "tools/recprobe/RecProbe.h"

#include "analysis/files/Marker.h"
#include "analysis/files/MarkerStore.h"
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/SectionLoader.h"

#include <QTextStream>

#include <vector>

namespace recprobe {

namespace {

const char *const Usage = "usage: recprobe HEADER [--samples FIRST COUNT] [--load FIRST LAST] [--markers]";

// A float as "%.9g": enough digits to give back the same float.
QString number(double value)
{
    // Nine significant digits print any float back to the same float: 78125 prints as "78125", and
    // 0.1f as "0.100000001".
    return QString::asprintf("%.9g", value);
}

// Joins with spaces; an empty vector gives an empty string, so the header line ends right after
// its label.
QString joined(const QVector<int> &values)
{
    QStringList texts;
    for (int v : values)
        texts << QString::number(v);
    return texts.join(QLatin1Char(' '));
}

QString joined(const QVector<bool> &values)
{
    QStringList texts;
    for (bool v : values)
        texts << (v ? QStringLiteral("1") : QStringLiteral("0"));
    return texts.join(QLatin1Char(' '));
}

// The status line comes first and is printed even when the reader failed to open; a version field
// of 1 prints as "2.0", any other value as "1.0".
void printHeader(MultiFileReader &reader, QTextStream &out)
{
    const MfrHeader_t h = reader.getHeader();
    out << "status " << reader.getStatus() << '\n';
    out << "version: " << (h.version == 1 ? "2.0" : "1.0") << '\n';
    out << "loadable: " << (h.loadable ? "true" : "false") << '\n';
    out << "notLoadableReason: " << h.notLoadableReason << '\n';
    out << "model: " << h.model << '\n';
    out << "range: " << h.range << '\n';
    out << "rangeUnit: " << h.rangeUnit << '\n';
    out << "samplingRate: " << number(h.samplingRate) << '\n';
    out << "samplingRateHz: " << number(h.samplingRateHz) << '\n';
    out << "samplingRateUnit: " << h.samplingRateUnit << '\n';
    out << "bandwidth: " << h.bandwidth << '\n';
    out << "acquisitionTime: " << h.acquisitionTime << '\n';
    out << "channelsNumber: " << h.channelsNumber << '\n';
    out << "activeChannelsNumber: " << h.activeChannelsNumber << '\n';
    out << "activeChannels: " << joined(h.activeChannels) << '\n';
    out << "switchedOff: " << joined(h.switchedOff) << '\n';
    out << "size: " << reader.getSize() << '\n';
    out << "channels: " << reader.getChannelsCount() << '\n';
    out << "labBook: " << reader.getLabbookFileName() << '\n';
}

void printSamples(MultiFileReader &reader, long long first, long long count, QTextStream &out)
{
    const int channels = reader.getChannelsCount();
    const int block = 4096;
    // Samples arrive interleaved by instant, with channel c of instant k at k × channels + c.
    std::vector<float> values(std::size_t(block) * std::size_t(channels));
    for (long long at = first; at < first + count; at += block) {
        // For FIRST 100 and COUNT 5000, the blocks start at 100 (4096 instants) and at 4196 (904);
        // COUNT 0 prints nothing.
        const int n = int(qMin<long long>(block, first + count - at));
        reader.getSamples(at, n, values.data());
        for (int k = 0; k < n; ++k) {
            out << at + k;
            for (int c = 0; c < channels; ++c)
                out << ' ' << number(values[std::size_t(k) * std::size_t(channels) + std::size_t(c)]);
            out << '\n';
        }
    }
}

void printLoad(MultiFileReader &reader, long long first, long long last, QTextStream &out)
{
    SectionLoader loader(&reader);
    // A refused section prints one line and ends only this step; later steps still run.
    if (!loader.loadSection(first, last)) {
        out << "load refused\n";
        return;
    }
    // Models are read only after wait() returns; min and max print as "-" for a model with no
    // values, so getMin and getMax are called only on nonempty models.
    loader.wait();
    for (int c = 0; c < loader.getChannelsCount(); ++c) {
        const PlotModel *m = loader.getModel(c);
        out << "model " << c << ": start " << m->getStartX() << " finish " << m->getFinishX() << " factor "
            << m->getSamplesNumber() << " values " << m->getValuesCount() << " min "
            << (m->getValuesCount() > 0 ? number(m->getMin()) : QStringLiteral("-")) << " max "
            << (m->getValuesCount() > 0 ? number(m->getMax()) : QStringLiteral("-")) << " unit " << m->getUnit()
            << " frequency " << number(m->getFrequency()) << '\n';
    }
}

void printMarkers(MultiFileReader &reader, QTextStream &out)
{
    if (!reader.GetMarkerStore())
        return;
    for (const Marker *marker : reader.GetMarkerStore()->GetAllMarker())
        out << marker->ToString() << '\n';
}

// Stores toLongLong's result even when parsing fails; only the return value tells whether it
// succeeded.
bool toNumber(const QString &text, long long *value)
{
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

} // namespace

int run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (!args.isEmpty() && args.first() == QLatin1String("export"))
        return runExport(args.mid(1), out, err);
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--"))) {
        err << Usage << '\n';
        return UsageError;
    }
    // The whole command line is checked before the recording is opened.
    struct Step {
        QString option;
        long long a = 0, b = 0;
    };
    QVector<Step> steps;
    for (int i = 1; i < args.size(); ++i) {
        Step step{args.at(i)};
        if (step.option == QLatin1String("--samples") || step.option == QLatin1String("--load")) {
            // Fewer than two following arguments, a non-integer, or a --samples COUNT outside 0 to
            // 2^31 is a usage error; for "h --load 5", i + 2 is 3, equal to the size, so the line
            // is refused.
            if (i + 2 >= args.size() || !toNumber(args.at(i + 1), &step.a) || !toNumber(args.at(i + 2), &step.b)
                || (step.option == QLatin1String("--samples") && (step.b < 0 || step.b > (1LL << 31)))) {
                err << Usage << '\n';
                return UsageError;
            }
            i += 2;
        } else if (step.option != QLatin1String("--markers")) {
            err << "recprobe: unknown option " << step.option << '\n' << Usage << '\n';
            return UsageError;
        }
        steps << step;
    }
    // The recording is opened only after every option has passed; the header and every step are
    // printed whatever the status, and only the exit code reports a failed open.
    MultiFileReader reader(args.first());
    printHeader(reader, out);
    for (const Step &step : qAsConst(steps)) {
        if (step.option == QLatin1String("--samples"))
            printSamples(reader, step.a, step.b, out);
        else if (step.option == QLatin1String("--load"))
            printLoad(reader, step.a, step.b, out);
        else
            printMarkers(reader, out);
    }
    out.flush();
    return reader.getStatus() == MultiFileReader::Opened ? 0 : 1;
}

} // namespace recprobe
