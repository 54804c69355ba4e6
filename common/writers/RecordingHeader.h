#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>
#include <Qt>

// The text header (".glv") of a recording. Its "$INFO<n>" placeholders, one
// per information text of the settings dock, are filled by the same rule in
// the recording's lab book.
namespace recordingheader {

// The first line of every header written, followed by a blank line.
inline constexpr const char *VersionLine = "GLV Version: 2.0";
// The last line: this text, then the recorded current channels numbered from 1.
inline constexpr const char *ActiveChannels = "Active channels:";
inline constexpr const char *DatePlaceholder = "$DATE";
inline constexpr const char *TimePlaceholder = "$TIME";
inline constexpr const char *DateFormat = "dd/MM/yyyy";
inline constexpr const char *TimeFormat = "hh:mm:ss.zzz";

// Every "$INFO<index>" of text replaced by info. The index is matched whole
// ("$INFO1" is no part of "$INFO10") and the info is taken literally;
// `replaced`, when given, receives how many placeholders were found.
QString fillInfo(const QString &text, int index, const QString &info, Qt::CaseSensitivity letterCase,
                 int *replaced = nullptr);

// The header: version line, the template with its placeholders filled ("$INFO"
// in any letter case, from the highest index down; "$DATE" and "$TIME" from
// `when`), then the active channels (0-based indices) on a line of their own.
QString text(const QString &headerTemplate, const QVector<QString> &infos, const QDateTime &when,
             const QVector<int> &activeChannels);

} // namespace recordingheader
