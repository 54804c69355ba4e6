#pragma once

#include "acquisition/recording/LabBookEvent.h"

// Where a recording's files lack samples: a note of the program's own, placed
// at the point of the files the gap precedes. Read back as any note without
// averages.
class LabBookEventStreamGap : public LabBookEvent
{
public:
    explicit LabBookEventStreamGap(QString text);

    QString buildString() override;
    QString buildShortString() override;

    const QString note;
};
