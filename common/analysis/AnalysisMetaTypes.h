#pragma once

namespace utils {

// Registers the types the analyses send across threads by value: the plateau
// of the I/V analysis's region-of-interest plot, also under the name
// "vector<double>" that signal signatures written as text use. Idempotent and
// thread-safe; the analyses that need it call it when they are built.
void registerAnalysisMetaTypes();

} // namespace utils
