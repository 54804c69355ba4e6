#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The author's check of a scrambled configuration file: the parser's own
// status, then what the parser accepts without a word but the programs cannot
// use (unknown keywords, masks beyond the configuration bytes, positions and
// channels outside the frame, layouts the link refuses, cut or foreign files).
namespace ccftool {

// How a file's bytes look: as plain configuration text, or as text once descrambled.
struct TextShape {
    bool empty = true;
    bool plainIsText = false;        // the bytes themselves are text
    bool scrambledIsText = false;    // descrambled, they are text
    int firstForeign = -1;           // descrambled: index of the first character no text has
    bool oddLength = false;          // a trailing byte that holds no character
};
TextShape shapeOf(const QByteArray &bytes);
// Tab, line ends and every printable Latin-1 character; control characters are foreign.
bool isTextCharacter(ushort c);

struct Finding {
    int fileLine = 0;                // as an editor counts, from 1; 0: the file as a whole
    int parserLine = 0;              // as the parser counts (non-empty lines); 0: not counted
    QString text;

    // "line 15: ", "line 15 (parser line 12): " or nothing for the whole file.
    QString where() const;
};

struct CheckResult {
    QString status;                  // the parser's status, exactly
    bool parsed = false;
    QString summary;                 // when parsed
    QList<Finding> errors;           // where a failed parse stopped
    QList<Finding> warnings;

    // 0 clean, 1 parse error, 2 warnings only.
    int exitStatus() const;
    // The status line, the summary, then "error: ..." and "warning: ..." lines.
    QString report() const;
};

CheckResult checkFile(const QString &path);

// The known keyword nearest to `keyword` (a typo's likely intent), or empty
// when none is close.
QString nearestKeyword(const QString &keyword);

} // namespace ccftool
