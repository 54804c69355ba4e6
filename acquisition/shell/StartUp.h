#pragma once

#include "common/widgets/Organisation.h"
#include "common/widgets/SettingsGuard.h"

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

// Programs running at once on one home (a lab with two amplifiers on one
// computer) each hold a slot of their own, the lowest free one, with its own
// run log and crash flag: slot 0 has "Log.txt" and "crash", slot n > 0
// "Log_<n+1>.txt" and "crash_<n+1>". A slot is held by a lock that goes with
// its process, so a flag left set in a slot nobody holds is a run that died.
constexpr int MaxInstances = 64;
int instanceSlot();            // this run's slot; 0 until prepare() has held one
// Whether this run holds its slot. One that holds none (no slot lock could
// be made) has a log of its own ("Log_pid<process id>.txt") and no crash flag.
bool holdsSlot();
QString runLogPath();          // this run's log
QString runLogPath(int slot);  // the log of a slot, in the logs folder
QString crashKey(int slot);    // the crash flag of a slot

// The amplifiers' link: the simulated bus, the only backend on this machine.
void chooseUsbLink();
// Why the link in force did not plug the simulated amplifiers its description
// declares, naming the file and the line (SimulatedUsbBus::descriptionRefusal);
// empty when it did, or when the link is no simulated bus.
QString amplifiersRefusal();

// The steps before the application object exists: the amplifiers' link,
// metatypes, settings identity, and the settings file checked (a damaged one
// moved aside). Nothing reads the settings yet: the file may hold values the
// toolkit loads only once the application exists (a texture brush).
settingsguard::StartCheck prepareIdentity();

// The steps once the application object exists: a slot held, the crash flags
// read (this slot's, and those of slots nobody holds), this slot's flag set
// (and synced at once, so a killed run leaves it true), "version", the copy
// of each crashed run's log, the folders, and this slot's run log emptied
// with its first line.
struct Prepared {
    bool previousRunCrashed = false;
    QString crashCopy;   // empty unless previousRunCrashed; one line per crashed run
    // Why the settings file was not used (empty when it was) and where it went
    // (empty when it stayed: then this run neither reads nor writes it).
    settingsguard::StartCheck settings;
    // The run-log line on a slot passed over or none held; empty when the lowest free one was held.
    QString slotNotice;
};
Prepared prepare(const settingsguard::StartCheck &settings);
// Both, one after the other.
Prepared prepare();

// Checks the settings file (before anything reads it) and moves a damaged one
// aside, or keeps the run away from one that must stay.
settingsguard::StartCheck checkSettings();
// The run-log line that says what became of a damaged settings file; empty when there was none.
QString settingsNotice(const Prepared &p);

// The steps after the event loop: this slot's crash flag false, "labbook_active"
// true, the run log closed, the slot let go. Returns the exit code: 1 when the
// loop returned non-zero, else 0.
int finish(int loopResult);

} // namespace startup

// Copies a slot's run log to "Log" + the local time as yyyyMMddhhmmss + ".txt"
// (slot n > 0: "Log_<n+1>_" + the time + ".txt") in the logs folder, never over
// an existing file, and returns that path, copied or not.
QString copyCrashFile(int slot = 0);
