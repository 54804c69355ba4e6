#include "acquisition/recording/DataWriterFactory.h"

#include "acquisition/recording/DeviceDataWriter.h"
#include "common/writers/BinaryDataWriter.h"
#include "common/writers/CsvDataWriter.h"

DataWriter *DataWriterFactory::create(int fileType, Config *config, double samplingRate, QVector<bool> switchedOff)
{
    if (fileType == Csv)
        return new DeviceDataWriter<CsvDataWriter>(config, samplingRate, std::move(switchedOff));
    return new DeviceDataWriter<BinaryDataWriter>(config, samplingRate, std::move(switchedOff));
}
