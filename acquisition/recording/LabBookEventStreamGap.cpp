/*
 * Renders a note the program makes itself as a quoted written note, so it reads back like a typed
 * one; its short form is the bare text.
 */
#include "acquisition/recording/LabBookEventStreamGap.h"

#include "common/writers/LabBookFormat.h"

LabBookEventStreamGap::LabBookEventStreamGap(QString text) : LabBookEvent(LBK_WRITTEN_NOTE), note(std::move(text))
{
}

QString LabBookEventStreamGap::buildString()
{
    return line({QString(LabBookFormat::WrittenNote), "'" + note + "'"});
}

QString LabBookEventStreamGap::buildShortString()
{
    return note;
}
