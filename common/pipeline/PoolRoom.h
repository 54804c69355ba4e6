#pragma once

// Long runnables (a job's producer, manager and writer, an offline analysis)
// hold their pool thread until they end. A pool sized by the cores would
// queue the next one behind them for good, so before starting such work the
// pool's maximum is raised to let it run beside everything already running.
namespace utils {

// The maximum of utils::globalPool() becomes at least its active threads + threads.
void makePoolRoom(int threads);

} // namespace utils
