#pragma once

// A pipe a child program writes its output into, read here until the test
// closes its end: the program then writes into a pipe nobody reads, as
// through "tee" when the same Ctrl+C ended it first. A named pipe, so that a
// QProcess can be given it as its output file.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct OutputPipe {
    QString fifo;
    int readEnd = -1;
    QByteArray seen;

    explicit OutputPipe(const QString &folder) : fifo(folder + "/output.fifo")
    {
        // Not inherited: the program's own copy would keep the pipe read.
        if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0)
            readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~OutputPipe() { close(); }
    OutputPipe(const OutputPipe &) = delete;
    OutputPipe &operator=(const OutputPipe &) = delete;

    void close()
    {
        if (readEnd >= 0)
            ::close(readEnd);
        readEnd = -1;
    }
    // What came since the last call, appended to seen.
    void drain()
    {
        char buffer[4096];
        for (ssize_t n; readEnd >= 0 && (n = ::read(readEnd, buffer, sizeof buffer)) > 0;)
            seen.append(buffer, int(n));
    }
};
