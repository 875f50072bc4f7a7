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
QList<AudioLibrary> audioLibraries();
// Empty when every library fits; else the message naming the ones that do not.
QString audioLibraryMismatch();
QString audioLibraryMismatch(const QList<AudioLibrary>& libraries);
