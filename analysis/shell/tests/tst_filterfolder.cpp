// The run folders of the filtered copies on a file system whose locks fail:
// a start holds none and says why, removes nothing it could not lock (a
// living run's copies stay) and leaves no lock file of its own behind.
#include "analysis/shell/FilterFolder.h"
#include "common/testsupport/NoLocks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Every entry under the folder, by its path there.
QStringList entriesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

bool writeFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

} // namespace

class TestFilterFolder : public QObject
{
    Q_OBJECT

private slots:
    void startWithoutLocks_data()
    {
        QTest::addColumn<bool>("living");   // another run holds its folder of copies
        QTest::addColumn<bool>("lockless"); // a run folder without its lock file
        QTest::newRow("alone") << false << false;
        QTest::newRow("beside a living run") << true << false;
        QTest::newRow("beside a living run and a lockless folder") << true << true;
    }
    void startWithoutLocks()
    {
        QFETCH(bool, living);
        QFETCH(bool, lockless);
        QTemporaryDir home;
        const QString shared = home.filePath("PNQ/.temp/");
        std::unique_ptr<pnq::filterfolder::RunFolder> other;
        if (living) {
            other = std::make_unique<pnq::filterfolder::RunFolder>(shared);
            QVERIFY(other->isHeld());
            QVERIFY(QDir().mkpath(other->path() + "000"));
            QVERIFY(writeFile(other->path() + "000/000_lab_book.txt"));
        }
        if (lockless) {
            QVERIFY(QDir().mkpath(shared + "run-1-2/000"));
            QVERIFY(writeFile(shared + "run-1-2/000/000.dat"));
        }
        QVERIFY(QDir().mkpath(shared));
        const QStringList before = entriesUnder(shared);

        const QString said = QString::fromUtf8(saidWithoutLocks([&shared] {
            pnq::filterfolder::RunFolder run(shared);
            return QByteArray(run.isHeld() ? "held " : "none ") + run.failure().toUtf8();
        }));
        QVERIFY2(said.startsWith("none the lock file \"" + shared + "run-")
                     && said.endsWith("\" cannot be locked (No locks available)"),
                 qPrintable(said));
        const QStringList after = entriesUnder(shared);
        QVERIFY2(after.size() < 10, qPrintable(QString::number(after.size()) + " entries"));
        QCOMPARE(after, before);
    }
};

QTEST_GUILESS_MAIN(TestFilterFolder)
#include "tst_filterfolder.moc"
