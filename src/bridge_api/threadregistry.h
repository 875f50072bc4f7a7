#pragma once

#include <chrono>

class QThread;

// Every thread the program starts on its own (request workers, effect threads)
// is listed here, so that the end of the program can wait for them instead of
// destroying a running thread.
namespace ThreadRegistry {

void add(QThread* thread);
void remove(QThread* thread);
int count();
// Waits, bounded, for every listed thread to finish; true when none runs any more.
// Call on the thread that deletes the listed threads (the GUI thread).
bool waitForAll(std::chrono::milliseconds timeout);

}  // namespace ThreadRegistry
