#pragma once

#include <QString>

// One line per library the program runs with (Qt, FFmpeg, libcurl, aubio, qm-dsp),
// for `lumora --version`. Versions are the ones loaded now; aubio and qm-dsp cannot
// tell theirs, so their lines name the library file loaded and the release built against.
QString libraryVersionsText();

// The file a loaded shared library was read from ("libaubio.so.5.4.8"), found by the
// address of one of its functions; empty when the address lies in no shared object.
QString loadedLibraryFile(const void* function);
