#pragma once

#include "common/writers/DataWriter.h"

#include <QStringList>
#include <mutex>

// A recording writer that writes nothing: it counts what it is given and notes
// when its files are finished and when its consumer part is stopped.
class FakeWriter : public DataWriter
{
public:
    FakeWriter() : DataWriter(1, 1, 10000.0, {}) {}
    ~FakeWriter() override
    {
        DataWriter::stop();
        waitForWorker();
    }

    QString getExtension() const override { return ".fake"; }

    void stop() override
    {
        note("consumer stopped");
        DataWriter::stop();
    }
    void finishSaving() override
    {
        note("files finished");
        DataWriter::finishSaving();
    }

    QStringList notes() const
    {
        std::lock_guard<std::mutex> lock(notesMutex);
        return noted;
    }

protected:
    bool openFirstFiles() override { return true; }
    void writeBatch(std::vector<DataPacket> *, int n) override
    {
        addWrittenSamples(n);
        checkForAutomaticStop();
    }

private:
    void note(const QString &what)
    {
        std::lock_guard<std::mutex> lock(notesMutex);
        noted << what;
    }

    mutable std::mutex notesMutex;
    QStringList noted;
};
