// lumora-render-logo SIZE FILE [SIZE FILE ...]: writes the program's logo as PNG files
// of those sizes, for the icon theme. Run at build time; never installed.
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "ui/artwork.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "Usage: lumora-render-logo SIZE FILE [SIZE FILE ...]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (int i = 1; i + 1 < argc; i += 2) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > 1024 || !lumoraLogo(size).save(QString::fromLocal8Bit(argv[i + 1]), "PNG")) {
            std::fprintf(stderr, "lumora-render-logo: cannot write %s at %s px\n", argv[i + 1], argv[i]);
            return 1;
        }
    }
    return 0;
}
