/*
 * Lets the user pick a recording header, shows the reader's status in four labels, and on OK loads
 * the whole recording with a SectionLoader. Each pick builds a new reader that replaces the last
 * one. Once OK starts the load, browsing and OK are disabled. When the loader reports finished,
 * the dialog hides and emits onLoad() for its listeners. handedOver marks the point where reader
 * and loader pass to the receiver. Until then the destructor frees them, including when Cancel
 * makes the dialog delete itself.
 */
#include "analysis/files/projects/OpenProjectDialog.h"
#include "ui_OpenProjectDialog.h"

#include "analysis/files/MultiFileReader.h"
#include "analysis/files/SectionLoader.h"
#include "common/widgets/DeferredProgress.h"
#include "common/widgets/Seam.h"
#include "common/widgets/StoredSetting.h"

#include <QFileInfo>
#include <QPushButton>
#include <QSettings>

namespace {

// First label text of every failing status.
const char *const CannotLoad = "Error: File cannot be loaded.";

} // namespace

OpenProjectDialog::OpenProjectDialog(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::OpenProjectDialog>())
{
    ui->setupUi(this);
}

OpenProjectDialog::~OpenProjectDialog()
{
    // Once handed over the recording is the receiver's.
    if (!handedOver) {
        delete loader;
        delete reader;
    }
}

// Example: "/data/run1/run1.glv" gives folder "/data/run1", and cutting at its last slash gives
// "/data". A folder right under the root, such as "/run1", has its slash at 0 and is kept whole.
QString OpenProjectDialog::folderToRemember(const QString &headerPath)
{
    const QString folder = QFileInfo(headerPath).absolutePath();
    const int slash = folder.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? folder.left(slash) : folder;
}

QStringList OpenProjectDialog::statusTexts(MultiFileReader &r)
{
    const QString error = QString::fromLatin1(CannotLoad);
    // Every case returns exactly four texts, which showReader() reads by index.
    switch (r.getStatus()) {
    case MultiFileReader::Opened: {
        const MfrHeader_t h = r.getHeader();
        return {h.model, QStringLiteral("Samples: ") + QString::number(r.getSize()),
                QStringLiteral("Frequency: ") + QString::number(h.samplingRate, 'g', 6) + QLatin1Char(' ')
                    + h.samplingRateUnit,
                QStringLiteral("Bandwidth: ") + h.bandwidth};
    }
    case MultiFileReader::PathTooLong:
        return {error, QStringLiteral("The file path may be too long."),
                QStringLiteral("Try to reduce the path length by copying the folder"),
                QStringLiteral("to a shorter path, such as your desktop.")};
    case MultiFileReader::NoDataFiles:
        return {error, QStringLiteral("No valid .dat, .abf or .csv files were found."),
                QStringLiteral("The most probable cause is that files saved by TWK were renamed."),
                QStringLiteral("For assistance, please contact support@corvida.example")};
    case MultiFileReader::UnevenSegments:
        return {error, QStringLiteral("Inconsistent number of segments for different channels."),
                QStringLiteral("The most probable cause is that files saved by TWK were renamed,"),
                QStringLiteral("or moved to other folders.")};
    case MultiFileReader::UnreadableAbf:
        return {error, QStringLiteral("One or more file cannot be read."),
                QStringLiteral("The files might be corrupted or saved"),
                QStringLiteral("with a software other than TWK3/PNQ.")};
    // Any other status, such as a header the reader refused, shows the header's own reason as the
    // fourth text.
    default:
        return {error, QStringLiteral("Not loadable .glv file"), QStringLiteral("for the following reason:"),
                r.getHeader().notLoadableReason};
    }
}

bool OpenProjectDialog::okEnabled() const
{
    // A recording without samples has nothing to load.
    return reader && reader->getStatus() == MultiFileReader::Opened && reader->getSize() > 0;
}

void OpenProjectDialog::on_pushButton_clicked()
{
    if (loader)
        return; // the reader is being loaded
    QSettings settings;
    // The remembered folder is where the file dialog starts; it is empty on first use.
    const QString start = storedsetting::text(settings, QLatin1String(DirPathKey), QString());
    const QString path = Seam::instance().openFileName(this, QStringLiteral("Open File"), start,
                                                       QStringLiteral("Corvida Data Header(*.glv)"));
    // On a cancelled file dialog nothing changes: the old reader and its labels stay.
    if (path.isEmpty())
        return;
    // The folder is stored before the reader is built, so a header that fails to load still
    // updates the remembered folder.
    settings.setValue(QLatin1String(DirPathKey), folderToRemember(path));
    ui->pathTxtEdit->setText(path);
    // The reader of an earlier choice is used no further.
    delete reader;
    reader = new MultiFileReader(path);
    showReader();
}

void OpenProjectDialog::showReader()
{
    const QStringList texts = statusTexts(*reader);
    ui->model->setText(texts.at(0));
    ui->samples->setText(texts.at(1));
    ui->frequency->setText(texts.at(2));
    ui->bandwidth->setText(texts.at(3));
    ui->infoWidget->show();
    // OK follows the new reader. Any status other than Opened, or zero samples, leaves it
    // disabled.
    ui->okBtn->button(QDialogButtonBox::Ok)->setEnabled(okEnabled());
}

void OpenProjectDialog::on_okBtn_accepted()
{
    // The loader check also ignores repeated OK clicks while a load runs.
    if (!okEnabled() || loader)
        return;
    ui->okBtn->button(QDialogButtonBox::Ok)->setEnabled(false);
    ui->pushButton->setEnabled(false); // the reader now belongs to the load
    // The loader is given the reader; the dialog still frees both until hand-over.
    loader = new SectionLoader(reader);
    connect(loader, &SectionLoader::onProgress, this, &OpenProjectDialog::onProgress);
    connect(loader, &SectionLoader::procFinished, this, &OpenProjectDialog::onProcFinished);
    // Loads samples 0 through size, the whole recording.
    loader->loadSection(0, reader->getSize());
}

void OpenProjectDialog::on_okBtn_rejected()
{
    // Cancel closes the dialog and schedules its own deletion; the destructor then frees reader
    // and loader, which were never handed over.
    close();
    deleteLater();
}

void OpenProjectDialog::onProgress(int percent)
{
    // Progress goes through setProgressDeferred, so a burst of steps paints the bar once, as the
    // test below shows.
    setProgressDeferred(ui->progressBar, percent);
}

void OpenProjectDialog::onProcFinished()
{
    hide();
    // Set before emitting, so from now on the destructor leaves loader and reader to the receiver,
    // whenever it runs.
    handedOver = true;
    emit onLoad(loader);
    // Later loads of the same loader still reach this dialog: they announce nothing.
    disconnect(this, nullptr, nullptr, nullptr);
}
