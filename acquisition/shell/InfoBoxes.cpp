#include "acquisition/shell/InfoBoxes.h"

#include "common/widgets/Seam.h"

#include <QSettings>
#include <QStringList>

AcquisitionAbout::AcquisitionAbout(QWidget *parent) : About(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setVersion(QSettings().value("version").toString());
    centreOnScreen();
    setWindowTitle("About Corvida Data Reader");
}

QString shortcutsText()
{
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
    for (const char *part : parts)
        text += QLatin1String(part);
    return text;
}

void showShortcutsBox(QWidget *parent)
{
    Seam::instance().message(parent, QMessageBox::Information, "Corvida Data Reader", shortcutsText(),
                             QMessageBox::Ok);
}
