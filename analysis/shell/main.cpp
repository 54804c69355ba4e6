#include "analysis/shell/AnalyzerMain.h"
#include "common/widgets/TerminateHook.h"

#include <exception>

namespace {
// Before main, and before the libraries' own initialisers, which the linker
// places after this file's: an exception that escapes anywhere is logged,
// then the process aborts.
const std::terminate_handler previousTerminate = std::set_terminate(my_terminate);
}

int main(int argc, char **argv)
{
    (void)previousTerminate;
    return pnq::runAnalyzer(argc, argv);
}
