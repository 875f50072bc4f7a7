#pragma once

#include <QString>
#include <QStringList>

// The audio libraries found at run time against those the program was built with.
struct AudioLibrary {
    QString name;
    QString runtime;  // "59.37.100"
    QString built;
    bool compatible = true;  // same major version (the libraries' binary interface)
};
// The FFmpeg libraries, and Qt Multimedia where the platform tells which file was loaded.
QList<AudioLibrary> audioLibraries();
AudioLibrary qtMultimediaLibrary(const QString& runtime, const QString& built);
// "6.4.2" of ".../libQt6Multimedia.so.6.4.2"; empty when the name holds no whole version.
QString libraryFileVersion(const QString& path);
// The file of the loaded shared library whose name starts with `prefix` (links
// resolved); empty when none is loaded or the platform does not say.
QString loadedLibraryFile(const QString& prefix);
// Empty when every library fits; else the message naming the ones that do not.
QString audioLibraryMismatch();
QString audioLibraryMismatch(const QList<AudioLibrary>& libraries);
