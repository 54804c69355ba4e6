/*
 * Builds the texts and boxes behind the acquisition program's help menu: the About dialog, the
 * shortcut list and two long notes, one on offset compensation and one on the denoiser. The
 * shortcut and denoiser texts are put together on each call from static arrays of C strings. The
 * offsets guide is one literal with the support address filled in. showShortcutsBox hands its text
 * to the Seam singleton, while showWideNote builds and shows a box itself. No function here keeps
 * state between calls, so they can be called in any order.
 */
#include "acquisition/shell/InfoBoxes.h"

#include "acquisition/shell/StartUp.h"
#include "common/widgets/Seam.h"
#include "common/widgets/StoredSetting.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QSettings>
#include <QSpacerItem>
#include <QStringList>

AcquisitionAbout::AcquisitionAbout(QWidget *parent) : About(parent)
{
    // Only the context-help hint is cleared; every other flag that About set stays.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // A default-constructed QSettings reads the application's own store; the empty QString is the
    // fallback passed for a missing "version".
    setVersion(storedsetting::text(QSettings(), "version", QString()));
    centreOnScreen();
    setWindowTitle("About Corvida Data Reader");
}

QString shortcutsText()
{
    // Each piece ends with its own newline, so plain concatenation gives one line per shortcut;
    // the tabs line up the second column.
    static const char *const parts[] = {
        "Shortcuts:\n\n",
        "'+'\t\t\tIncrease current scale\n",
        "'-'\t\t\tDecrease current scale\n",
        "Ctrl + '+'\t\tIncrease time scale\n",
        "Ctrl + '-'\t\tDecrease time scale\n",
        "Ctrl + Page up    \tIncrease current offset\n",
        "Ctrl + Page down  \tDecrease current offset\n",
        "Shift + '+'\t\tIncrease voltage scale\n",
        "Shift + '-'\t\tDecrease voltage scale\n",
        "Shift + Page up   \tIncrease voltage offset\n",
        "Shift + Page down \tDecrease voltage offset\n",
        "Ctrl + 'R' \t\tReset scales\n",
        "Ctrl + Arrow up   \tIncrease Vhold by 10 mV\n",
        "Ctrl + Arrow down \tDecrease Vhold by 10 mV\n",
        "Ctrl + Arrow left \tIncrease input current range\n",
        "Ctrl + Arrow right\tDecrease input current range\n",
        "Ctrl + '0' \t\tStart protocol 0\n",
        "...\t\t\t...\n",
        "Ctrl + '9' \t\tStart protocol 9\n",
        "Ctrl + 'G' \t\tStart/Stop recording\n",
        "Ctrl + 'P' \t\tInsertion pulse\n",
        "Ctrl + 'T' \t\tSet trigger value to Vhold\n",
        "Ctrl + 'H' \t\tHide/Show switched off channels\n",
        "Alt + 'Z'  \t\tActivate ZAP\n",
        "Alt + 'S'  \t\tSave voltage protocol\n",
        "Alt + 'L'  \t\tLoad voltage protocol\n",
    };
    QString text;
    // Every piece is plain ASCII, so reading it as Latin-1 keeps each character as written.
    for (const char *part : parts)
        text += QLatin1String(part);
    return text;
}

void showShortcutsBox(QWidget *parent)
{
    // The box goes through the Seam singleton rather than a direct QMessageBox call, with the
    // Information icon, the program's title and one Ok button.
    Seam::instance().message(parent, QMessageBox::Information, "Corvida Data Reader", shortcutsText(),
                             QMessageBox::Ok);
}

QMessageBox *showWideNote(QWidget *parent, const QString &title, const QString &text)
{
    // The box is a child of parent and deletes itself when closed, so the returned pointer is
    // invalid once the user closes it.
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal, so show() returns at once and the user can keep working while the note is open.
    box->setWindowModality(Qt::NonModal);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowTitle(title);
    box->setText(text);
    // A spacer 1000 wide with a Minimum horizontal policy forces the box to at least that width,
    // so long lines are not wrapped narrow. Using rowCount() as the row index adds it below every
    // existing row, spanning all columns. If the layout is not a grid, the box keeps its default
    // width.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(1000, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    box->show();
    return box;
}

QString offsetsInstructionsText()
{
    // The address fills the single %1 in the guide.
    const QString support = startup::SupportAddress;
    // The adjacent literals join into one string at compile time; the "\n"s inside it are the only
    // line breaks.
    return QStringLiteral(
               "This guide provides instructions on how to compensate OPEN-INPUT current offsets.\n"
               "\n"
               "IMPORTANT NOTES\n"
               "- Do not run this procedure on a device that has been plugged in for less than 20 minutes.\n"
               "- First make sure that there is no current leakage: unplug any load from the inputs, choose the "
               "lowest sampling rate (1.25 kHz) and, in the \"RC Estimation\" tab, untick \"Capacitance\", set the "
               "seal-test amplitude to 100 mV, the pulse to 200 ms, the hold to 500 ms and the discarded part to "
               "30 %, then click \"Start\".\n"
               "- An estimated resistance below 1000 GOhm on a channel whose offset you want to compensate "
               "means a current leakage: do not go on, and contact %1.\n"
               "\n"
               "CURRENT OFFSET COMPENSATION PROCEDURE\n"
               "1. In \"Advanced\" > \"Offset correction\" tick \"Enable\" and leave \"Apply\" unticked.\n"
               "2. In the \"Controls\" tab choose the current range to compensate and the 1.25 kHz sampling rate.\n"
               "3. In the \"Noise\" tab set \"Computation period\" to 10 s and click \"Start\".\n"
               "4. Wait until the table has been updated twice, then click \"Save offsets\".\n"
               "5. Repeat steps 3 and 4 at the 50 kHz sampling rate.\n"
               "6. Repeat steps 2 to 5 for every other current range you use.\n"
               "7. Finally tick \"Apply\" in \"Advanced\" > \"Offset correction\".\n"
               "\n"
               "NOTE\n"
               "The offsets are saved in <Home Path>/TWK/offsets/<deviceID>.co and applied again automatically "
               "every time the device is connected. The file can be copied into the same folder of another "
               "computer to use the device there with the same correction.")
        .arg(support);
}

QString denoiserNoteText()
{
    // Unlike shortcutsText, these lines carry no newline of their own; each empty entry becomes a
    // blank line between paragraphs.
    static const char *const lines[] = {
        "This feature aims at erasing the noise due to the reset of the capacitive front end.",
        "",
        "Capacitive front ends, such as the ones used in almost all of Corvida devices, need to be",
        "resetted periodically to discharge the capacitors in the front end. This discharge can affect",
        "the acquired currents, giving rise to a periodic noise around 10kHz or 40kHz, depending on the",
        "current range.",
        "",
        "This new feature learns this noise and removes it digitally from the acquired signals in real time.",
        "The algorithm is not trained to learn specifically the front end reset waveform, so it will eventually",
        "erase any signal component at the very same frequency.",
        "Notice however, that it does not act as a filter, it doesn't simply drill some holes at specific frequencies:",
        "for a signal to be learnt and removed from the algorithm it has to be an almost perfectly periodic waveform,",
        "exactly at the reset frequency, not even a few Hz off, otherwise it will remain untouched.",
        "",
        "The current version of the algorithm has a known issue that appears when a command is issued to the device",
        "when sampling at high sampling rates, causing a bit of sample loss: in these cases the learned noise gets",
        "desynchronized and so the noise is added back for a short while (0.5-1s), until the algorithm re-learns",
        "the noise waveform and removes it again.",
        "In order to avoid this inconvenient it is suggested to configure the current range, sampling rate, voltage",
        "protocol and so on beforehand, so that when you are recording you don't need to issue any command.",
    };
    QStringList text;
    for (const char *line : lines)
        text << QLatin1String(line);
    // Joining puts '\n' only between lines, so the text has no trailing newline.
    return text.join('\n');
}
