/*
 * Tests IniFile, the reader and writer of sectioned key=value files, in a fresh temporary folder
 * for each test. Each test loads a path, where a missing file loads as empty. It then changes
 * values with setValue or removeKey, saves, and reloads to check both the bytes on disk and the
 * values read back. The fixture's helpers read and write raw bytes, report permission bits through
 * stat, and list every file in the folder so leftovers show up. Together the cases fix the written
 * layout, what setValue refuses, owner-only permissions, and that a file which failed to load or
 * to save is never replaced.
 */
#include "discovery/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/filesizelimit.h"

#include <array>

#include <sys/stat.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // Each test has its own QTemporaryDir, so the default test.ini never exists when a test starts
    // and nothing carries over between tests.
    QString path(const QString& name = QStringLiteral("test.ini")) const {
        return m_dir.filePath(name);
    }

    static QByteArray read(const QString& file) {
        QFile f(file);
        // Returns a marker instead of empty bytes when the file cannot be opened, so a missing
        // file never compares equal to an expected empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void write(const QString& file, const QByteArray& data) {
        QFile f(file);
        // ASSERT_TRUE inside a void helper returns only from this helper, not from the calling
        // test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    static int mode(const QString& file) {
        struct stat info {};
        if (::stat(QFile::encodeName(file).constData(), &info) != 0) return -1;
        // Masks to the permission bits so a result compares directly with 0600; -1 means stat
        // itself failed.
        return info.st_mode & 0777;
    }
    QStringList folderEntries() const {
        // Hidden and System are included so that a dot-prefixed or special temporary file would
        // still be reported as a leftover.
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir m_dir;
};

TEST_F(IniFileTest, missingFileIsEmptyAndNotAnError) {
    IniFile ini;
    // An empty string means success; loading a path that does not exist is no error and creates
    // nothing, as the last check shows.
    EXPECT_EQ(ini.load(path()), QString());
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_EQ(ini.value(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("dflt")),
              QStringLiteral("dflt"));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(IniFileTest, writesKeyEqualsValueInFirstWrittenSectionOrder) {
    IniFile ini;
    ASSERT_EQ(ini.load(path()), QString());
    ASSERT_TRUE(
        ini.setValue(QStringLiteral("zeta"), QStringLiteral("lastip"), QStringLiteral("10.0.0.9")));
    ASSERT_TRUE(ini.setValue(QStringLiteral("alpha"), QStringLiteral("lastip"),
                             QStringLiteral("10.0.0.10")));
    ASSERT_TRUE(
        ini.setValue(QStringLiteral("zeta"), QStringLiteral("username"), QStringLiteral("u1")));
    ASSERT_EQ(ini.save(), QString());
    // Sections keep the order they were first written in, not sorted order, and keys keep their
    // order within a section; two blank lines separate sections.
    EXPECT_EQ(read(path()).toStdString(),
              "[zeta]\nlastip=10.0.0.9\nusername=u1\n\n\n[alpha]\nlastip=10.0.0.10\n");

    IniFile again;
    ASSERT_EQ(again.load(path()), QString());
    // Reloading keeps the file's order; a new section beta is appended after the others, and
    // updating zeta's lastip changes it in place without moving the key.
    EXPECT_EQ(again.sections(), (QStringList{"zeta", "alpha"}));
    ASSERT_TRUE(again.setValue(QStringLiteral("beta"), QStringLiteral("lastip"),
                               QStringLiteral("10.0.0.1")));
    ASSERT_TRUE(again.setValue(QStringLiteral("zeta"), QStringLiteral("lastip"),
                               QStringLiteral("10.0.0.2")));
    ASSERT_EQ(again.save(), QString());

    IniFile third;
    ASSERT_EQ(third.load(path()), QString());
    EXPECT_EQ(third.sections(), (QStringList{"zeta", "alpha", "beta"}));
    EXPECT_EQ(third.value(QStringLiteral("zeta"), QStringLiteral("lastip")),
              QStringLiteral("10.0.0.2"));
    EXPECT_EQ(third.keys(QStringLiteral("zeta")), (QStringList{"lastip", "username"}));
}

TEST_F(IniFileTest, readsFilesWrittenByOthers) {
    // Windows line ends, blanks around "=", a comment, sections out of sort order.
    write(path(),
          "; written by hand\r\n[B]\r\nlastip = 10.0.0.2\r\n\r\n[a]\r\nlastip=10.0.0.1\r\n");
    IniFile ini;
    ASSERT_EQ(ini.load(path()), QString());
    EXPECT_EQ(ini.sections(), (QStringList{"B", "a"}));
    // Lookups ignore case in both section and key names: "b" finds [B] and "LASTIP" finds lastip,
    // while sections() keeps the spelling from the file.
    EXPECT_EQ(ini.value(QStringLiteral("b"), QStringLiteral("LASTIP")), QStringLiteral("10.0.0.2"));
    EXPECT_TRUE(ini.hasSection(QStringLiteral("A")));
    EXPECT_FALSE(ini.hasSection(QStringLiteral("c")));
}

TEST_F(IniFileTest, refusesWhatTheFormatCannotHold) {
    IniFile ini;
    ASSERT_EQ(ini.load(path()), QString());
    const QString s = QStringLiteral("s"), k = QStringLiteral("k");
    // Each refused input would change the structure on reload: a line break could start a new key
    // or header, a NUL would end the text, "]" would close a header early, "=" would split a key,
    // and a leading ";" or "[" would read as a comment or header.
    EXPECT_FALSE(ini.setValue(s, k, QStringLiteral("a\nb=c")));
    EXPECT_FALSE(ini.setValue(s, k, QStringLiteral("a\rb")));
    EXPECT_FALSE(ini.setValue(s, k, QString(QChar(0))));
    EXPECT_FALSE(ini.setValue(QStringLiteral("x]y"), k, QStringLiteral("v")));
    EXPECT_FALSE(ini.setValue(QStringLiteral("x\n[y"), k, QStringLiteral("v")));
    EXPECT_FALSE(ini.setValue(s, QStringLiteral("a=b"), QStringLiteral("v")));
    EXPECT_FALSE(ini.setValue(s, QString(), QStringLiteral("v")));
    EXPECT_FALSE(ini.setValue(s, QStringLiteral(";k"), QStringLiteral("v")));
    EXPECT_FALSE(ini.setValue(s, QStringLiteral("[k"), QStringLiteral("v")));
    // Refused calls leave no trace: not even section s was created.
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_TRUE(ini.setValue(s, QStringLiteral("utf8"),
                             QString::fromUtf8("Br\xc3\xbc"
                                               "cke")));
    // The value round-trips below, so "=" and ";" are kept as text once they come after the key's
    // "=".
    EXPECT_TRUE(ini.setValue(s, k, QStringLiteral("x=y;z")));
    ASSERT_EQ(ini.save(), QString());
    IniFile again;
    ASSERT_EQ(again.load(path()), QString());
    EXPECT_EQ(again.value(s, k), QStringLiteral("x=y;z"));
    EXPECT_EQ(again.value(s, QStringLiteral("utf8")), QString::fromUtf8("Br\xc3\xbc"
                                                                        "cke"));
}

TEST_F(IniFileTest, removeKeyDropsOnlyThatKey) {
    IniFile ini;
    ASSERT_EQ(ini.load(path()), QString());
    ini.setValue(QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("1"));
    ini.setValue(QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("2"));
    EXPECT_TRUE(ini.removeKey(QStringLiteral("s"), QStringLiteral("a")));
    // Removing a key that is already gone returns false.
    EXPECT_FALSE(ini.removeKey(QStringLiteral("s"), QStringLiteral("a")));
    EXPECT_EQ(ini.keys(QStringLiteral("s")), QStringList{"b"});
}

TEST_F(IniFileTest, savedFileIsOwnerOnlyEvenWhenTheOldOneWasNot) {
    write(path(), "[old]\nlastip=1.2.3.4\n");
    // The old file is made world-readable first, to show that save does not inherit the old
    // permissions.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    IniFile ini;
    ASSERT_EQ(ini.load(path()), QString());
    ini.setValue(QStringLiteral("old"), QStringLiteral("username"), QStringLiteral("secret"));
    ASSERT_EQ(ini.save(), QString());
    EXPECT_EQ(mode(path()), 0600);

    IniFile fresh;
    ASSERT_EQ(fresh.load(path(QStringLiteral("new.ini"))), QString());
    fresh.setValue(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    // With umask 0, a new file would keep whatever mode it was opened with, so getting 0600 anyway
    // shows that save sets the mode itself; the old umask is restored at once.
    const mode_t old = ::umask(0);
    const QString error = fresh.save();
    ::umask(old);
    ASSERT_EQ(error, QString());
    EXPECT_EQ(mode(path(QStringLiteral("new.ini"))), 0600);
    // Only the two saved files remain, so no temporary file from saving is left behind.
    EXPECT_EQ(folderEntries(), (QStringList{"new.ini", "test.ini"}));
}

TEST_F(IniFileTest, failedWriteLeavesOldFileWhole) {
    // The file size limit stands in for a full disk: the write fails midway.
    const QByteArray original = "[keep]\nlastip=10.0.0.1\n";
    write(path(), original);
    IniFile ini;
    ASSERT_EQ(ini.load(path()), QString());
    // 4000 characters push the saved text far past the 64-byte limit set below, while the 23-byte
    // original fits under it.
    ini.setValue(QStringLiteral("keep"), QStringLiteral("username"), QString(4000, u'x'));

    QString error;
    {
        // The limit lasts only while fullDisk is in scope, so the checks after the block run
        // without it.
        const testfs::FileSizeLimit fullDisk(64);
        ASSERT_TRUE(fullDisk.active());
        error = ini.save();
    }

    EXPECT_FALSE(error.isEmpty());
    // The old content survives byte for byte, so the real file must not be cut before the new text
    // is fully written.
    EXPECT_EQ(read(path()), original);
    EXPECT_EQ(folderEntries(), QStringList{"test.ini"}) << "no temporary file left behind";
}

TEST_F(IniFileTest, saveIntoMissingFolderFailsCleanly) {
    IniFile ini;
    ASSERT_EQ(ini.load(path(QStringLiteral("nofolder/test.ini"))), QString());
    ini.setValue(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    const QString error = ini.save();
    // The error names the missing folder, and nothing is created in the parent folder.
    EXPECT_TRUE(error.contains(QStringLiteral("nofolder"))) << error.toStdString();
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(IniFileTest, unreadableFileIsNeverReplacedByAnEmptyOne) {
    // One byte over the reader's limit makes load fail.
    const QByteArray huge(IniFile::MaxFileBytes + 1, 'x');
    write(path(), huge);
    IniFile ini;
    EXPECT_FALSE(ini.load(path()).isEmpty());
    EXPECT_TRUE(ini.sections().isEmpty());
    ini.setValue(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    // Because load failed, save refuses instead of replacing the oversize file with the single new
    // value; the size check shows the file is untouched.
    EXPECT_FALSE(ini.save().isEmpty());
    EXPECT_EQ(QFile(path()).size(), huge.size());
}

TEST_F(IniFileTest, binaryGarbageLoadsWithoutHarm) {
    QByteArray junk;
    // 131 is odd, so every run of 256 steps yields each byte value exactly once; 4096 bytes make
    // 16 such runs, including NUL bytes.
    for (int i = 0; i < 4096; ++i) junk.append(static_cast<char>((i * 131 + 7) & 0xff));
    write(path(), junk);
    IniFile ini;
    // The result is ignored: the junk contains NUL bytes, so load fails, and the test only needs
    // whatever was kept to agree with itself.
    ini.load(path());
    // Whatever was recognised must survive a save and a reload unchanged.
    ASSERT_EQ(ini.saveAs(path(QStringLiteral("copy.ini"))), QString());
    IniFile copy;
    ASSERT_EQ(copy.load(path(QStringLiteral("copy.ini"))), QString());
    EXPECT_EQ(copy.sections(), ini.sections());
    EXPECT_EQ(copy.toByteArray(), ini.toByteArray());
}

// A file the reader cannot read whole is unreadable: it says what and where,
// and the file is never saved over.
TEST_F(IniFileTest, fileNotReadableWholeIsUnreadableAndKept) {
    struct Case {
        const char* name;
        QByteArray file;
        const char* where;
    };
    const Case cases[] = {
        {"NUL byte", QByteArray("[a]\nx=1\n[b]\ny=\0002\n[c]\nz=3\n", 24), "a NUL byte on line 4"},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF[settings]\ncount=1\n",
         "more than one byte-order mark"},
        {"three byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[a]\nx=1\n",
         "more than one byte-order mark"},
        {"header cut in half", "[a]\nx=1\n[b\ny=2\n", "without a closing \"]\" on line 3"},
        {"text after a header", "[a] b\nx=1\n", "on line 1"},
        {"section name not UTF-8", "[a\xff]\nx=1\n", "not UTF-8 on line 1"},
        {"value not UTF-8", "[a]\nx=\xc3\n", "not UTF-8 on line 2"},
        {"value before any section", "count=1\n[a]\nx=1\n", "before the first section header"},
        {"line without =", "[a]\nx=1\njunk\n", "not key=value on line 3"},
        {"empty key", "[a]\n=1\n", "without a key on line 2"},
        {"empty section name", "[ ]\nx=1\n", "without a name on line 1"},
        {"old Mac line ends", "[a]\rx=1\r[b\ry=2\r", "on line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(path(), c.file);
        IniFile ini;
        const QString error = ini.load(path());
        // Every error names the file's path and where in it the problem lies.
        EXPECT_TRUE(error.contains(path())) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.where))) << error.toStdString();
        EXPECT_TRUE(ini.sections().isEmpty());
        // After a failed load, setValue still works in memory, but save refuses and the file keeps
        // its exact bytes.
        EXPECT_TRUE(ini.setValue(QStringLiteral("new"), QStringLiteral("k"), QStringLiteral("v")));
        EXPECT_FALSE(ini.save().isEmpty());
        EXPECT_EQ(read(path()), c.file);
    }
}

TEST_F(IniFileTest, oneByteOrderMarkIsReadAndNotWrittenBack) {
    // A single leading byte-order mark is skipped on load, and save writes none back.
    write(path(), "\xEF\xBB\xBF[settings]\ncount=1\n");
    IniFile ini;
    ASSERT_EQ(ini.load(path()), QString());
    EXPECT_EQ(ini.sections(), QStringList{QStringLiteral("settings")});
    EXPECT_EQ(ini.value(QStringLiteral("settings"), QStringLiteral("count")), QStringLiteral("1"));
    ASSERT_EQ(ini.save(), QString());
    EXPECT_EQ(read(path()), QByteArray("[settings]\ncount=1\n"));
}

// What the writer saves, the reader reads back identically; what it cannot
// write that way, setValue refuses.
TEST_F(IniFileTest, whatIsSavedReadsBackIdentically) {
    IniFile ini;
    ASSERT_EQ(ini.load(path()), QString());
    // Accepted entries place characters that matter at a line's start where the reader does not
    // look for them: "[nested" as a section name, and "#" after a key's first character.
    const QList<std::array<QString, 3>> accepted{
        {"settings", "count", "1"},
        {QString::fromUtf8("K\xc3\xbc"
                           "che"),
         "name", QString::fromUtf8("\xc3\xa4\xc3\xb6 x")},
        {"[nested", "k", "v"},
        {"a;b", "k#", "=;#[]"},
        {"s p a c e", "in side", "in side"},
        {"settings", "empty", ""},
        // a leading U+FEFF is text like any other, not a byte-order mark to drop
        {QStringLiteral("\uFEFFbom"), QStringLiteral("\uFEFF"), QStringLiteral("\uFEFFv")},
    };
    for (const auto& [section, key, value] : accepted)
        EXPECT_TRUE(ini.setValue(section, key, value)) << section.toStdString();
    // Refused entries are those the reader would alter: leading or trailing blanks it trims, a CR,
    // "]" inside a section name, a key that starts with "#", and a lone surrogate that has no
    // UTF-8 form.
    const QList<std::array<QString, 3>> refused{
        {"", "k", "v"},       {" lead", "k", "v"},
        {"trail ", "k", "v"}, {"s", " k", "v"},
        {"s", "k", " lead"},  {"s", "k", "trail\t"},
        {"s", "k", "a\rb"},   {"a]b", "k", "v"},
        {"s", "#k", "v"},     {"s", "k", QString(QChar(0xD800))},
    };
    for (const auto& [section, key, value] : refused)
        EXPECT_FALSE(ini.setValue(section, key, value))
            << section.toStdString() << "|" << key.toStdString() << "|" << value.toStdString();

    ASSERT_EQ(ini.save(), QString());
    IniFile back;
    ASSERT_EQ(back.load(path()), QString());
    EXPECT_EQ(back.sections(), ini.sections());
    for (const auto& [section, key, value] : accepted)
        EXPECT_EQ(back.value(section, key, QStringLiteral("<absent>")), value);
    // toByteArray gives exactly the bytes that save wrote, so the text in memory and the file
    // agree.
    EXPECT_EQ(back.toByteArray(), read(path()));
}

TEST_F(IniFileTest, neverWritesAFileTooLargeToReadBack) {
    IniFile ini;
    ASSERT_EQ(ini.load(path()), QString());
    // Saving once leaves an empty file, which the refused save below must keep as it is.
    ASSERT_EQ(ini.save(), QString());  // an empty file first
    // A value of MaxFileBytes characters exceeds the limit once the header and key are added, so
    // setValue accepts it but save must refuse.
    const QString big(static_cast<qsizetype>(IniFile::MaxFileBytes), u'a');
    ASSERT_TRUE(ini.setValue(QStringLiteral("s"), QStringLiteral("k"), big));
    const QString error = ini.save();
    EXPECT_TRUE(error.contains(QStringLiteral("too large"))) << error.toStdString();
    EXPECT_EQ(read(path()), QByteArray());
}

}  // namespace
