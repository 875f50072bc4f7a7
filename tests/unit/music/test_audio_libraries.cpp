#include <gtest/gtest.h>

#include "music/audiolibraries.h"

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
