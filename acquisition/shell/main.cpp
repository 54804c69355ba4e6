#include "acquisition/shell/AcquisitionMain.h"
#include "common/widgets/TerminateHook.h"

#include <exception>

namespace {
// Before main: an exception that escapes anywhere is logged, then the process aborts.
const std::terminate_handler previousTerminate = std::set_terminate(my_terminate);
}

int main(int argc, char **argv)
{
    (void)previousTerminate;
    return runAcquisition(argc, argv);
}
