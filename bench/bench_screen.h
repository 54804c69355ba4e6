#pragma once

#include <QProcess>
#include <QString>

// A screen of the programs' size for the benchmarks that run a program
// through its window: an X server of its own (Xvfb, 1920 x 1080) for as long
// as this lives, when one can be started; display() is then its name, else
// empty (the programs then draw offscreen).
class VirtualScreen
{
public:
    VirtualScreen()
    {
        // The server takes a free display and writes its number once it
        // accepts clients.
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp"), QStringLiteral("-displayfd"), QStringLiteral("1")});
        if (server.waitForStarted(5000) && server.waitForReadyRead(20000))
            name = QStringLiteral(":") + QString::fromLatin1(server.readLine().trimmed());
    }
    ~VirtualScreen()
    {
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished(5000);
    }
    VirtualScreen(const VirtualScreen &) = delete;
    VirtualScreen &operator=(const VirtualScreen &) = delete;

    QString display() const { return name.size() > 1 ? name : QString(); }

private:
    QProcess server;
    QString name;
};
