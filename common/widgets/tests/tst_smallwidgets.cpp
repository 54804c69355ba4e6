/*
 * Checks the small widgets under QTest's own application: an ImageLabel scales its picture to fit
 * its size while keeping the picture's aspect ratio, scales it again after each resize once shown,
 * and loads the picture from the path it is built with. Each of ImageLabel, SpinBox and
 * LabelWithImage emits onMouseOver(true) on enter and onMouseOver(false) on leave, but only while
 * enabled.
 */
#include "common/widgets/ImageLabel.h"
#include "common/widgets/LabelWithImage.h"
#include "common/widgets/SpinBox.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestSmallWidgets : public QObject
{
    Q_OBJECT
private slots:
    void imageLabelFitsThePicture_data()
    {
        QTest::addColumn<QSize>("label");
        QTest::addColumn<QSize>("shown");
        // A 100 x 50 picture.
        QTest::newRow("wide and low: by height") << QSize(400, 100) << QSize(200, 100);
        // Here 100/100 = 1 across against 400/50 = 8 down, so 1 gives 100 x 50.
        QTest::newRow("narrow and tall: by width") << QSize(100, 400) << QSize(100, 50);
        QTest::newRow("same aspect") << QSize(300, 150) << QSize(300, 150);
    }
    void imageLabelFitsThePicture()
    {
        QFETCH(QSize, label);
        QFETCH(QSize, shown);
        QPixmap picture(100, 50);
        picture.fill(Qt::red);
        ImageLabel imageLabel("");
        QCOMPARE(imageLabel.minimumSize(), QSize(1, 1));
        QCOMPARE(imageLabel.sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
        QCOMPARE(imageLabel.sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
        imageLabel.resize(label);
        // Returning by value gives a null pixmap rather than a dangling pointer when none is set.
        QVERIFY(imageLabel.pixmap(Qt::ReturnByValue).isNull()); // nothing until a picture is set
        imageLabel.setPixmap(picture);
        QCOMPARE(imageLabel.pixmap(Qt::ReturnByValue).size(), shown);

        // Every resize scales the picture again.
        imageLabel.show();
        // Swapping the sides gives a different shape: for the first row, 200 x 100 fitted into 100
        // x 400 becomes 100 x 50.
        imageLabel.resize(label.height(), label.width());
        // The resize event of a shown widget arrives through the event loop, so the new scaling is
        // only seen after this.
        QCoreApplication::processEvents();
        QCOMPARE(imageLabel.pixmap(Qt::ReturnByValue).size(), shown.scaled(label.height(), label.width(),
                                                                          Qt::KeepAspectRatio));
    }

    void imageLabelLoadsItsPath()
    {
        QPixmap picture(40, 20);
        picture.fill(Qt::blue);
        const QString path = QDir(QDir::tempPath()).filePath("imagelabel-test.png");
        QVERIFY(picture.save(path));
        ImageLabel imageLabel(path);
        imageLabel.show();
        imageLabel.resize(80, 80);
        QCoreApplication::processEvents();
        // 40 x 20 fitted into 80 x 80 doubles to 80 x 40.
        QCOMPARE(imageLabel.pixmap(Qt::ReturnByValue).size(), QSize(80, 40));
        // Runs only if every check passed, because a failed QCOMPARE returns early.
        QFile::remove(path);
    }

    void hoverOnlyWhileEnabled_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ImageLabel") << "ImageLabel";
        QTest::newRow("SpinBox") << "SpinBox";
        QTest::newRow("LabelWithImage") << "LabelWithImage";
    }
    void hoverOnlyWhileEnabled()
    {
        QFETCH(QString, kind);
        std::unique_ptr<QWidget> widget;
        if (kind == "ImageLabel")
            widget.reset(new ImageLabel(""));
        else if (kind == "SpinBox")
            widget.reset(new SpinBox);
        else
            widget.reset(new LabelWithImage);
        // With no parent, the unique_ptr is the widget's only owner and deletes it at the end of
        // the row.
        QCOMPARE(widget->parent(), nullptr);
        // The string form of SIGNAL lets one spy serve three classes that share no base declaring
        // the signal.
        QSignalSpy spy(widget.get(), SIGNAL(onMouseOver(bool)));
        QVERIFY(spy.isValid());

        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget.get(), &enter);
        QApplication::sendEvent(widget.get(), &leave);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(1).at(0).toBool(), false);

        widget->setEnabled(false);
        QApplication::sendEvent(widget.get(), &enter);
        QApplication::sendEvent(widget.get(), &leave);
        // A disabled widget still receives the sent events, yet adds nothing to the spy.
        QCOMPARE(spy.count(), 2);
    }
};

QTEST_MAIN(TestSmallWidgets)
#include "tst_smallwidgets.moc"
