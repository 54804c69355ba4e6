#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// The header text of a recording the analysis program writes (an export,
// a filtered copy, a merge), made from its source's header text. Every
// change takes a line by the rules the header reader reads it by
// (glv::lineWords), so that what is changed is what the copy reads.
namespace glvtext {

// Keeps the program from opening a copy whose rows carry a time column.
inline constexpr const char *NotLoadableLine = "NOT LOADABLE IN PNQ: time stamp in raw data";
// What a version 1.0 header's own lines become in its copy: they follow
// this, on lines the version 2.0 reader passes over.
inline constexpr const char *V10LinePrefix = "Version 1.0 header: ";

// The header text written for a source header of this version (1: 2.0,
// 0: 1.0, any other unchanged); channels are the 0-based numbers recorded.
QString convertHeader(int version, const QString &text, const QVector<QString> &infos, bool timeColumn,
                      const QVector<int> &channels, const QDateTime &when);
// Placeholders filled; with a time column, the not-loadable line.
QString fromV20(const QString &text, const QVector<QString> &infos, bool timeColumn, const QDateTime &when);
// A version 2.0 header of what the version 1.0 reader reads in the text:
// the version line, the lines the version 2.0 reader reads those values
// from, the text's own lines (filled, each after V10LinePrefix), the
// recorded channels; with a time column, the not-loadable line.
QString fromV10(const QString &text, const QVector<QString> &infos, bool timeColumn, const QVector<int> &channels,
                const QDateTime &when);

// A version 2.0 header text whose recording starts ms later: each start
// line's date and time moved by that much (the date too, past midnight),
// written in full to the ms. A start that does not read stays, and is
// added to `kept` when given.
QString startedLater(const QString &text, qint64 ms, QStringList *kept = nullptr);

// A header text whose data went through a low-pass cut at cutHz that
// passes bandHz (its -3 dB frequency): its final bandwidth becomes bandHz,
// in the line's own unit and beside the cut's name, where that is lower
// than what the line says (or the line says no frequency); without the
// line, one goes before the active channels.
QString withBandwidth(const QString &text, double cutHz, double bandHz);

} // namespace glvtext
