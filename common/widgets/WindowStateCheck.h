#pragma once

#include <QByteArray>
#include <QString>

// A main window's saved dock and toolbar state is read back by the toolkit
// without bounds checks: a dock area index outside the four areas makes it
// read and write outside its arrays. Stored states are checked here first:
// they must have exactly the structure a window writes, every count and
// length within the bytes, every area index and orientation one it knows.
namespace windowstate {

// Why the bytes are not a state of this version; empty when they are.
QString damage(const QByteArray &state, int version);
// Whether the bytes open with the marker and this version: only then does the
// toolkit read on into the rest (anything else it refuses at once).
bool hasHeader(const QByteArray &state, int version);

} // namespace windowstate
