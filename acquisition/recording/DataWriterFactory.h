#pragma once

#include <QVector>

class Config;
class DataWriter;

// The writer for the file type of the save dialog.
class DataWriterFactory
{
public:
    enum FileType { Dat = 0, Csv = 1 };

    // A new writer, owned by the caller: CSV for type 1, raw floats otherwise.
    static DataWriter *create(int fileType, Config *config, double samplingRate, QVector<bool> switchedOff);
};
