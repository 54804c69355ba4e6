#pragma once

// Terminate handler of both programs: an exception that nobody caught is
// logged at debug level as "uncaught exception", then the process aborts.
// Install it before main with std::set_terminate.
[[noreturn]] void my_terminate();
