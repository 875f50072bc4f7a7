#pragma once

// Waits `ms` milliseconds in steps of at most 50 ms. On the GUI thread it
// processes pending events after each step, so the window stays responsive;
// the wait ends at once when the program shuts down. Code after a SleepX on the
// GUI thread must re-check what it relies on: other handlers may have run.
void SleepX(int ms);
