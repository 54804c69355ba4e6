#pragma once

#include <QMetaObject>

class DataWriter;
class LabBook;

// Hands every entry the lab book writes to a recording writer as a tag: the
// entry's relative time and short text, read during the lab book's call,
// since the entry is released when the call returns.
class LabBookTagAdapter
{
public:
    // The connection ends with either object.
    static QMetaObject::Connection connect(LabBook *book, DataWriter *writer);
};
