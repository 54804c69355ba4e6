#pragma once

// A loader's signals as a window gets them: on the test's thread, queued when
// they come from the loader's thread (a QSignalSpy would record them on the
// loader's thread, racing the test that reads them).
#include "analysis/files/SectionLoader.h"

#include <QList>
#include <QObject>
#include <QtTest>

class LoaderSignals : public QObject
{
public:
    explicit LoaderSignals(SectionLoader *loader)
    {
        connect(loader, &SectionLoader::onStart, this, [this] { ++started; });
        connect(loader, &SectionLoader::onProgress, this, [this](int percent) { progress << percent; });
        connect(loader, &SectionLoader::procFinished, this, [this] { ++finished; });
    }

    // Until `count` loads have finished in all.
    bool waitFinished(int count = 1, int ms = 30000)
    {
        return QTest::qWaitFor([&] { return finished >= count; }, ms);
    }

    int started = 0;
    int finished = 0;
    QList<int> progress;
};
