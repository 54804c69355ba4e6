/*
 * Forwards each entry the lab book emits to the writer as a tag, using a direct connection so the
 * lambda runs inside the emit while the entry still exists.
 */
#include "acquisition/recording/LabBookTagAdapter.h"

#include "acquisition/recording/LabBook.h"
#include "acquisition/recording/LabBookEvent.h"
#include "common/writers/DataWriter.h"

QMetaObject::Connection LabBookTagAdapter::connect(LabBook *book, DataWriter *writer)
{
    return QObject::connect(
        book, &LabBook::saveTag, writer,
        [writer](LabBookEvent *entry) {
            // A null entry is skipped, so the writer gets no tag for it.
            if (entry)
                writer->onReceiveTag(entry->relativeTime, entry->buildShortString());
        },
        Qt::DirectConnection);
}
