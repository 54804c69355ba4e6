#include "acquisition/recording/LabBookEventWrittenNote.h"

LabBookEventWrittenNote::LabBookEventWrittenNote()
    : LabBookEventPlaceholder(LBK_WRITTEN_NOTE)
{
}

QString LabBookEventWrittenNote::buildString()
{
    // Written as typed: the reader takes everything between the first and the
    // last quote as the note.
    return noteLine("'" + note + "'");
}

QString LabBookEventWrittenNote::buildShortString()
{
    return note;
}

void LabBookEventWrittenNote::copyContent(LabBookEventWrittenNote *target) const
{
    LabBookEventPlaceholder::copyContent(target);
    target->note = note;
}
