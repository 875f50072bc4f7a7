#include "discovery/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("test.ini")) const {
        return m_dir.filePath(name);
    }

    static QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void write(const QString& file, const QByteArray& data) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    static int mode(const QString& file) {
        struct stat info {};
        if (::stat(QFile::encodeName(file).constData(), &info) != 0) return -1;
        return info.st_mode & 0777;
    }
    QStringList folderEntries() const {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir m_dir;
};

TEST_F(IniFileTest, missingFileIsEmptyAndNotAnError) {
    IniFile ini;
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
    EXPECT_EQ(read(path()).toStdString(),
              "[zeta]\nlastip=10.0.0.9\nusername=u1\n\n\n[alpha]\nlastip=10.0.0.10\n");

    IniFile again;
    ASSERT_EQ(again.load(path()), QString());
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
    EXPECT_EQ(ini.value(QStringLiteral("b"), QStringLiteral("LASTIP")), QStringLiteral("10.0.0.2"));
    EXPECT_TRUE(ini.hasSection(QStringLiteral("A")));
    EXPECT_FALSE(ini.hasSection(QStringLiteral("c")));
}

TEST_F(IniFileTest, refusesWhatTheFormatCannotHold) {
    IniFile ini;
    ASSERT_EQ(ini.load(path()), QString());
    const QString s = QStringLiteral("s"), k = QStringLiteral("k");
    EXPECT_FALSE(ini.setValue(s, k, QStringLiteral("a\nb=c")));
    EXPECT_FALSE(ini.setValue(s, k, QStringLiteral("a\rb")));
    EXPECT_FALSE(ini.setValue(s, k, QString(QChar(0))));
    EXPECT_FALSE(ini.setValue(QStringLiteral("x]y"), k, QStringLiteral("v")));
    EXPECT_FALSE(ini.setValue(QStringLiteral("x\n[y"), k, QStringLiteral("v")));
    EXPECT_FALSE(ini.setValue(s, QStringLiteral("a=b"), QStringLiteral("v")));
    EXPECT_FALSE(ini.setValue(s, QString(), QStringLiteral("v")));
    EXPECT_FALSE(ini.setValue(s, QStringLiteral(";k"), QStringLiteral("v")));
    EXPECT_FALSE(ini.setValue(s, QStringLiteral("[k"), QStringLiteral("v")));
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_TRUE(ini.setValue(s, QStringLiteral("utf8"), QString::fromUtf8("Br\xc3\xbc" "cke")));
    EXPECT_TRUE(ini.setValue(s, k, QStringLiteral("x=y;z")));
    ASSERT_EQ(ini.save(), QString());
    IniFile again;
    ASSERT_EQ(again.load(path()), QString());
    EXPECT_EQ(again.value(s, k), QStringLiteral("x=y;z"));
    EXPECT_EQ(again.value(s, QStringLiteral("utf8")), QString::fromUtf8("Br\xc3\xbc" "cke"));
}

TEST_F(IniFileTest, removeKeyDropsOnlyThatKey) {
    IniFile ini;
    ASSERT_EQ(ini.load(path()), QString());
    ini.setValue(QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("1"));
    ini.setValue(QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("2"));
    EXPECT_TRUE(ini.removeKey(QStringLiteral("s"), QStringLiteral("a")));
    EXPECT_FALSE(ini.removeKey(QStringLiteral("s"), QStringLiteral("a")));
    EXPECT_EQ(ini.keys(QStringLiteral("s")), QStringList{"b"});
}

TEST_F(IniFileTest, savedFileIsOwnerOnlyEvenWhenTheOldOneWasNot) {
    write(path(), "[old]\nlastip=1.2.3.4\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    IniFile ini;
    ASSERT_EQ(ini.load(path()), QString());
    ini.setValue(QStringLiteral("old"), QStringLiteral("username"), QStringLiteral("secret"));
    ASSERT_EQ(ini.save(), QString());
    EXPECT_EQ(mode(path()), 0600);

    IniFile fresh;
    ASSERT_EQ(fresh.load(path(QStringLiteral("new.ini"))), QString());
    fresh.setValue(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    const mode_t old = ::umask(0);
    const QString error = fresh.save();
    ::umask(old);
    ASSERT_EQ(error, QString());
    EXPECT_EQ(mode(path(QStringLiteral("new.ini"))), 0600);
    EXPECT_EQ(folderEntries(), (QStringList{"new.ini", "test.ini"}));
}

TEST_F(IniFileTest, failedWriteLeavesOldFileWhole) {
    // The file size limit stands in for a full disk: the write fails midway.
    const QByteArray original = "[keep]\nlastip=10.0.0.1\n";
    write(path(), original);
    IniFile ini;
    ASSERT_EQ(ini.load(path()), QString());
    ini.setValue(QStringLiteral("keep"), QStringLiteral("username"), QString(4000, u'x'));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString error = ini.save();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(path()), original);
    EXPECT_EQ(folderEntries(), QStringList{"test.ini"}) << "no temporary file left behind";
}

TEST_F(IniFileTest, saveIntoMissingFolderFailsCleanly) {
    IniFile ini;
    ASSERT_EQ(ini.load(path(QStringLiteral("nofolder/test.ini"))), QString());
    ini.setValue(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    const QString error = ini.save();
    EXPECT_TRUE(error.contains(QStringLiteral("nofolder"))) << error.toStdString();
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(IniFileTest, unreadableFileIsNeverReplacedByAnEmptyOne) {
    const QByteArray huge(IniFile::MaxFileBytes + 1, 'x');
    write(path(), huge);
    IniFile ini;
    EXPECT_FALSE(ini.load(path()).isEmpty());
    EXPECT_TRUE(ini.sections().isEmpty());
    ini.setValue(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    EXPECT_FALSE(ini.save().isEmpty());
    EXPECT_EQ(QFile(path()).size(), huge.size());
}

TEST_F(IniFileTest, binaryGarbageLoadsWithoutHarm) {
    QByteArray junk;
    for (int i = 0; i < 4096; ++i) junk.append(static_cast<char>((i * 131 + 7) & 0xff));
    write(path(), junk);
    IniFile ini;
    ini.load(path());
    // Whatever was recognised must survive a save and a reload unchanged.
    ASSERT_EQ(ini.saveAs(path(QStringLiteral("copy.ini"))), QString());
    IniFile copy;
    ASSERT_EQ(copy.load(path(QStringLiteral("copy.ini"))), QString());
    EXPECT_EQ(copy.sections(), ini.sections());
    EXPECT_EQ(copy.toByteArray(), ini.toByteArray());
}

}  // namespace
