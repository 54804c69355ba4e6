#pragma once

namespace pnq {

// The program's name and version, as the title bar and About show them.
constexpr const char *ApplicationName = "Corvida Data Analyzer";
constexpr const char *VersionText = "1.4.6";

} // namespace pnq
