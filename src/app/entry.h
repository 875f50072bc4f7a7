#pragma once

struct AppOptions;
class TMainForm;

// Shows the loading window, waits for its first tick, then creates the main
// window, which runs the start-up sequence. The caller shows the main window.
TMainForm* startLumora(const AppOptions& options);

// With the application object made: start-up, then the event loop unless the
// start-up ended the program. Returns the exit code.
int runLumora(const AppOptions& options);

// The program: loading window, main window with its start-up sequence, event loop.
int lumoraMain(int argc, char** argv);
