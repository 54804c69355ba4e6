#pragma once

#include "common/writers/AbfDataWriter.h"

#include <QVector>

class Config;
class DataWriter;

// The writer for the file type of the save dialog.
class DataWriterFactory
{
public:
    enum FileType { Dat = 0, Csv = 1, Abf = 2 };

    // A new writer, owned by the caller: CSV for type 1, ABF 2.0 for type 2,
    // raw floats otherwise.
    static DataWriter *create(int fileType, Config *config, double samplingRate, QVector<bool> switchedOff);

    // What an ABF recording reads from the configuration: the current range
    // in force, the active protocol's value width and the first protocol's
    // voltage codes.
    static AbfScale_t abfScale(const Config *config);
};
