// ".huelighttrack" files: CR LF lines written whole, LF and CR read too, and
// files that cannot be read whole refused with the line that is wrong.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "effects/lighttrackfile.h"
#include "effecttestsupport.h"

TEST(LightTrackFile, ReadsEveryLineEnding) {
    const struct {
        QByteArray data;
        QStringList lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\xEF\xBB\xBFinfinity\r\n", {"infinity"}},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", {QString(QChar(0xFEFF)) + "x"}},
        {"caf\xC3\xA9", {"caf\u00e9"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        QStringList lines{"kept"};
        EXPECT_EQ(LightTrackFile::parse(c.data, "t", lines), QString()) << c.data.toStdString();
        EXPECT_EQ(lines, c.lines) << c.data.toStdString();
    }
}

// The name looks like a placeholder and is shown as it stands.
TEST(LightTrackFile, RefusesWhatCannotBeReadWholeAndNamesTheLine) {
    const struct {
        QByteArray data;
        QString error;
    } cases[] = {
        {QByteArray("[1];150\r\n[2]\0;150\r\n", 20),
         "The file t %2 cannot be read: a NUL byte on line 2."},
        {"ok\nok\n\xFF\xFE broken\n",
         "The file t %2 cannot be read: text that is not UTF-8 on line 3."},
        {QByteArray(LightTrackFile::kMaxFileBytes + 1, 'x'),
         "The file t %2 is too large for a light track (more than 1048576 bytes)."},
    };
    for (const auto& c : cases) {
        QStringList lines{"kept"};
        EXPECT_EQ(LightTrackFile::parse(c.data, "t %2", lines), c.error);
        EXPECT_EQ(lines, QStringList{"kept"});
    }
}

TEST(LightTrackFile, WritesCrLfLinesThatReadBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("show.huelighttrack");
    const QStringList lines = {"[1];150;[];1000;bg;true;0;360;0;254;0;254;4;4;none;none;0;100;150",
                               "", ";a comment \u00e9", "infinity"};
    ASSERT_EQ(LightTrackFile::write(path, lines), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), LightTrackFile::toByteArray(lines));
    EXPECT_TRUE(LightTrackFile::toByteArray(lines).endsWith("\r\ninfinity\r\n"));
    QStringList back;
    EXPECT_EQ(LightTrackFile::read(path, back), QString());
    EXPECT_EQ(back, lines);

    // A first line that starts with U+FEFF keeps it.
    const QStringList mark = {QString(QChar(0xFEFF)) + "[1]"};
    ASSERT_EQ(LightTrackFile::parse(LightTrackFile::toByteArray(mark), "m", back), QString());
    EXPECT_EQ(back, mark);

    // A track that cannot be written leaves the old file as it was.
    EXPECT_EQ(LightTrackFile::write(path, {QString("a") + QChar(0)}),
              "Line 1 holds a character a light track file cannot keep.");
    EXPECT_FALSE(
        LightTrackFile::write(dir.filePath("no/such/folder/x.huelighttrack"), lines).isEmpty());
    ASSERT_EQ(LightTrackFile::read(path, back), QString());
    EXPECT_EQ(back, lines);
    EXPECT_TRUE(LightTrackFile::read(dir.filePath("missing.huelighttrack"), back)
                    .startsWith("Could not read"));
}
