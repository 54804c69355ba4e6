#pragma once

#include "common/widgets/Organisation.h"

#include <QString>

// What the acquisition program does around its event loop: the settings
// identity, the crash flag of the previous run with the copy of its log, the
// folders under the home folder, the run log, and the settings written at a
// normal end. Paths follow the home folder in force when they are called.
namespace startup {

constexpr const char *ApplicationName = "Corvida Data Reader";
constexpr const char *VersionText = "3.8.23";
constexpr const char *SupportAddress = "support@corvida.example";

QString logsFolder();   // home + "/TWK/Logs/"
QString trialsFolder(); // home + "/TWK/Trials/"
QString runLogPath();   // the run log in the logs folder

// The amplifiers' link: the simulated bus, the only backend on this machine.
void chooseUsbLink();

// The steps before the application object exists: the amplifiers' link,
// metatypes, settings identity, the settings file checked (a damaged one moved
// aside), "crash" read then set (and synced at once, so a killed run leaves it
// true), "version", the copy of the previous run's log when that run did not
// end normally, the folders, and the run log emptied with its first line.
struct Prepared {
    bool previousRunCrashed = false;
    QString crashCopy;   // empty unless previousRunCrashed
    QString settingsDamage;    // why the settings file was not used; empty when it was
    QString settingsMovedTo;   // where it went; empty when it stayed (or could not be moved)
};
Prepared prepare();

// Checks the settings file (before anything reads it) and moves a damaged one aside.
void checkSettings(Prepared &p);
// The run-log line that says what became of a damaged settings file; empty when there was none.
QString settingsNotice(const Prepared &p);

// The steps after the event loop: "crash" false, "labbook_active" true, the run
// log closed. Returns the exit code: 1 when the loop returned non-zero, else 0.
int finish(int loopResult);

} // namespace startup

// Copies the run log to "Log" + the local time as yyyyMMddhhmmss + ".txt" in the
// logs folder (never over an existing file) and returns that path, copied or not.
QString copyCrashFile();
