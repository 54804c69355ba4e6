#pragma once

#include "acquisition/recording/LabBookEventPlaceholder.h"

// A note typed by the user, with the averages of its moment.
class LabBookEventWrittenNote : public LabBookEventPlaceholder
{
public:
    LabBookEventWrittenNote();

    QString buildString() override;
    QString buildShortString() override;

    using LabBookEventPlaceholder::copyContent;
    // Copies everything a placeholder copies, and the note.
    void copyContent(LabBookEventWrittenNote *target) const;

    QString note;
};
