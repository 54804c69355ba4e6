/*
 * Builds the top bar's label texts from a recording header, and picks a form for each label so the
 * whole bar fits a given width. fitTopBar starts every label at its longest form and keeps a
 * running total of their widths. It then makes three passes with one stepping helper; each pass
 * lets labels move to shorter forms only up to its own limit, and only while the total is larger
 * than the room.
 */
#include "analysis/shell/RecordingLabels.h"

#include <QDir>
#include <QFileInfo>

namespace pnq::labels {

QString device(const MfrHeader_t &header)
{
    return "Device: " + header.model;
}

QString frequency(const MfrHeader_t &header)
{
    // The shorter of plain and exponent notation, 6 significant digits.
    return "Sample rate: " + QString::number(header.samplingRateHz, 'g', 6) + " Hz";
}

QString date(const MfrHeader_t &header)
{
    return "Acquisition date: " + header.acquisitionTime;
}

// The parent folder's name: "/data/P1/rec.glv" gives "P1".
QString projectName(const QString &headerPath)
{
    return QFileInfo(headerPath).dir().dirName();
}

QVector<int> fitTopBar(const QVector<Fit> &labels, int room)
{
    QVector<int> shown(labels.size(), 0);
    int total = 0;
    // A label with no widths adds 0, because value(0) falls back to 0.
    for (const Fit &label : labels)
        total += label.widths.value(0);
    // Steps label `i` down to form `last` while the bar is too short.
    const auto giveUp = [&](int i, int last) {
        const QVector<int> &widths = labels.at(i).widths;
        // Each step swaps the current form's width for the next one's, and stops as soon as the
        // bar fits. For example, with widths {120, 80, 40}, 60 px of other labels and room 150:
        // the total is 180, one step makes it 140, and the label stops at form 1.
        while (total > room && shown[i] < qMin(last, widths.size() - 1)) {
            total -= widths.at(shown[i]);
            total += widths.at(++shown[i]);
        }
    };
    // Pass one stops at valueGoesAt - 1, the last form that still holds the whole value.
    for (int i = labels.size() - 1; i >= 0; --i)
        giveUp(i, labels.at(i).valueGoesAt - 1);
    // Pass two stops one short of the last form, so every label keeps some of its value.
    for (int i = 0; i < labels.size(); ++i)
        giveUp(i, labels.at(i).widths.size() - 2);
    // Only this pass may reach the last form, which holds none of the value.
    for (int i = labels.size() - 1; i >= 0; --i)
        giveUp(i, labels.at(i).widths.size() - 1);
    return shown;
}

} // namespace pnq::labels
