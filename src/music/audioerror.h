#pragma once

#include <QString>

// Error codes of the audio engine. The numbers are those the player reports in its
// messages ("(Error code: N)"); 5 and 24 are read by the player's info tick.
enum class AudioError : int {
    Ok = 0,
    Memory = 1,     // out of memory
    FileOpen = 2,   // the file could not be opened
    Driver = 3,     // no usable output
    Handle = 5,     // no such stream
    Format = 6,     // the output format is not supported
    Position = 7,   // a position beyond the stream
    Init = 8,       // the engine was not initialised
    Start = 9,      // the output could not start
    Already = 14,   // the engine is already initialised
    NoPlay = 24,    // the stream is not playing
    FileForm = 41,  // not an audio file this engine knows
    Codec = 44,     // no decoder for the file's audio
    Unknown = -1,
};

// A short English name of the error, for logs and the beat tool.
QString audioErrorName(AudioError e);
