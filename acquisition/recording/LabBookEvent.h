#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>

// Kinds of lab-book entry. The values are stored nowhere, but the analysis
// program tells the kinds apart by the type word each one writes.
enum LbkEventType_t : std::int32_t {
    LBK_PLACEHOLDER = 0,
    LBK_WRITTEN_NOTE = 1,
    LBK_DISPLAY_FILTER = 2,
    LBK_MEMBRANE_MONITOR = 3,
    LBK_NOISE_REPORT = 4,
    LBK_RC_ESTIMATION = 5,
    LBK_HISTOGRAM = 6,
    LBK_EVENTS_DETECTION = 7,
    LBK_IV_GRAPH = 8,
};

// One typed lab-book entry. Its creator fills the fields and hands it to the
// lab book, which stamps the two times and owns it from then on. The line it
// builds is read back by the analysis program, so its grammar is a file format.
class LabBookEvent
{
public:
    explicit LabBookEvent(LbkEventType_t type);
    virtual ~LabBookEvent() = default;

    // The lab-book line, without a line end.
    virtual QString buildString();
    // The short text kept as a tag comment in ABF recordings.
    virtual QString buildShortString();

    // Copies the two times (and the mark of the relative one); type and separator stay.
    void copyContent(LabBookEvent *target) const;

    const LbkEventType_t type;
    QString absoluteTime;
    QString relativeTime;
    // While not 0: the relative time is provisional, the recording places
    // the entry under this mark once its samples are settled.
    quint64 mark = 0;
    const QString separator;

protected:
    // Number forms of the lines and of the short texts.
    static QString g6(double value);
    static QString f2(double value);
    static QString integer(int value);
    // "name: value [unit]" with the value in the line's number form.
    static QString valueItem(const QString &name, double value, const QString &unit);
    // Joins the items with the separator.
    QString join(const QStringList &items) const;
    // The two times followed by the items.
    QString line(const QStringList &items);
};
