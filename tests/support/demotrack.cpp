// lumora-demo-track FILE [BPM] [SECONDS]: writes a generated drum track as WAV, for
// the demo's playlist folder.
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "support/testaudio.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: lumora-demo-track FILE [BPM] [SECONDS]\n");
        return 2;
    }
    const double bpm = argc > 2 ? std::atof(argv[2]) : 120;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 60;
    if (bpm < 30 || bpm > 300 || seconds <= 0 || seconds > 600) {
        std::fprintf(stderr, "lumora-demo-track: BPM 30..300 and SECONDS up to 600\n");
        return 2;
    }
    return testaudio::writeWav(QString::fromLocal8Bit(argv[1]),
                               testaudio::drumTrack(bpm, seconds).stereo)
               ? 0
               : 1;
}
