#pragma once

// The program: loading window, main window with its start-up sequence, event loop.
int lumoraMain(int argc, char** argv);
