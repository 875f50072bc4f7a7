#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMediaDevices>

#include "music/audiolibraries.h"

// The program plays through Qt Multimedia, so its library is loaded; so it is here.
// Not const and not in an unnamed namespace: a variable of its own file only may be
// dropped by the compiler, and the linker then leaves the library out.
QList<QAudioDevice> (*volatile lumoraUsesQtMultimedia)() = &QMediaDevices::audioOutputs;

namespace {

TEST(AudioLibraries, TheOnesFoundHereFit) {
    const QList<AudioLibrary> libs = audioLibraries();
    ASSERT_EQ(libs.size(), 5);
    EXPECT_EQ(libs[0].name, QStringLiteral("libavformat"));
    for (const AudioLibrary& l : libs) {
        EXPECT_TRUE(l.compatible) << l.name.toStdString();
        EXPECT_FALSE(l.runtime.isEmpty());
    }
    EXPECT_EQ(audioLibraryMismatch(), QString());
}

// Qt Multimedia's version is the one of the library file the program loaded.
TEST(AudioLibraries, QtMultimediaIsTheLibraryLoaded) {
    const QString file = loadedLibraryFile(QStringLiteral("libQt6Multimedia.so"));
#if defined(Q_OS_LINUX)
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    const QList<AudioLibrary> libs = audioLibraries();
    ASSERT_EQ(libs.last().name, QStringLiteral("Qt Multimedia"));
    EXPECT_EQ(libs.last().runtime, libraryFileVersion(file));
#endif
    EXPECT_TRUE(loadedLibraryFile(QStringLiteral("libNoSuchLibrary.so")).isEmpty());
    struct Case {
        const char* path;
        const char* version;
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu/libQt6Multimedia.so.6.4.2", "6.4.2"},
        {"libQt6Multimedia.so.6.10.11", "6.10.11"},
        {"/usr/lib/libQt6Multimedia.so.6", ""},
        {"/usr/lib/libQt6Multimedia.so", ""},
        {"C:/Qt/bin/Qt6Multimedia.dll", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(libraryFileVersion(QString::fromLatin1(c.path)), QString::fromLatin1(c.version))
            << c.path;
    // an older library than the one built against does not fit; a newer patch does
    EXPECT_FALSE(qtMultimediaLibrary(QStringLiteral("6.2.4"), QStringLiteral("6.4.2")).compatible);
    EXPECT_TRUE(qtMultimediaLibrary(QStringLiteral("6.4.3"), QStringLiteral("6.4.2")).compatible);
}

TEST(AudioLibraries, AMismatchNamesEveryLibraryThatDoesNotFit) {
    const QList<AudioLibrary> libs{
        {QStringLiteral("libavformat"), QStringLiteral("59.27.100"), QStringLiteral("59.27.100"),
         true},
        {QStringLiteral("libavcodec"), QStringLiteral("60.3.100"), QStringLiteral("59.37.100"),
         false},
        {QStringLiteral("Qt Multimedia"), QStringLiteral("6.2.4"), QStringLiteral("6.4.2"), false},
    };
    EXPECT_EQ(
        audioLibraryMismatch(libs),
        QStringLiteral("An incorrect version of libavcodec 60.3.100 (built against 59.37.100), "
                       "Qt Multimedia 6.2.4 (built against 6.4.2) was loaded."));
    EXPECT_EQ(audioLibraryMismatch(libs.mid(0, 1)), QString());
}

}  // namespace
