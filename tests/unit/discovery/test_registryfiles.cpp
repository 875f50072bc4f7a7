/*
 * Tests the two files built on IniFile. BridgeRegistry keeps one section per bridge id, holding
 * lastip, username and clientkey. PairingFile keeps a [settings] count and numbered records [0],
 * [1] and so on, each holding ip, hash and an optional client key. Each test loads from a fresh
 * temporary folder, changes entries, saves, and reads the result back either as raw bytes or
 * through a new instance, as a restart would. The cases fix the written layout and owner-only
 * mode, how an address finds its user name and client key, which ids and values are refused, how
 * damaged counts are bounded, and that a file that failed to load is never rewritten.
 */
#include "discovery/bridgeregistry.h"
#include "discovery/pairingfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class RegistryFilesTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.path(); }
    // A missing file reads as empty bytes here.
    QByteArray read(const QString& name) const {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QString& name, const QByteArray& data) const {
        QFile f(m_dir.filePath(name));
        // Opening WriteOnly truncates an existing file, so each case in a loop starts from exactly
        // its own content.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    QTemporaryDir m_dir;
};

TEST_F(RegistryFilesTest, oldRegistryWithoutUserNamesKeepsWorking) {
    write(BridgeRegistry::fileName(),
          "[001788a1b2c3]\nlastip=192.168.1.2\n\n[001788d4e5f6]\nlastip=192.168.1.3\n");
    BridgeRegistry registry;
    ASSERT_EQ(registry.load(folder()), QString());
    EXPECT_EQ(registry.serials(), (QStringList{"001788a1b2c3", "001788d4e5f6"}));
    EXPECT_EQ(registry.lastIp(QStringLiteral("001788d4e5f6")), QStringLiteral("192.168.1.3"));
    // A section with no username gives an empty user name, not an error.
    EXPECT_EQ(registry.userName(QStringLiteral("001788a1b2c3")), QString());
    // With no user name stored for this address, keyForAddress falls back to a built-in name.
    EXPECT_EQ(registry.keyForAddress(QStringLiteral("192.168.1.2")),
              QStringLiteral("Tq9PlumbRay357746"));
    EXPECT_EQ(registry.lastIp(QStringLiteral("unknown")), QString());
}

TEST_F(RegistryFilesTest, issuedUserNameSurvivesRestartsAndPicksTheKey) {
    {
        BridgeRegistry registry;
        ASSERT_EQ(registry.load(folder()), QString());
        ASSERT_TRUE(
            registry.setLastIp(QStringLiteral("001788a1b2c3"), QStringLiteral("127.0.0.1:8081")));
        ASSERT_TRUE(
            registry.setUserName(QStringLiteral("001788a1b2c3"), QStringLiteral("issued-1")));
        ASSERT_TRUE(
            registry.setLastIp(QStringLiteral("001788d4e5f6"), QStringLiteral("127.0.0.1:8082")));
        ASSERT_EQ(registry.save(), QString());
    }
    // Sections keep their first-written order, with two blank lines between them.
    EXPECT_EQ(read(BridgeRegistry::fileName()).toStdString(),
              "[001788a1b2c3]\nlastip=127.0.0.1:8081\nusername=issued-1\n\n\n[001788d4e5f6]"
              "\nlastip=127.0.0.1:8082\n");
    struct stat info {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(m_dir.filePath(BridgeRegistry::fileName())).constData(), &info),
        0);
    // The file holds issued user names and is saved owner-only.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    // Two more start-ups: each reads the key back and rewrites the file.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        BridgeRegistry registry;
        ASSERT_EQ(registry.load(folder()), QString());
        // 8081 has a stored user name, 8082 has only lastip and gets the fixed name, and the
        // unknown 8083 gets the caller's fallback.
        EXPECT_EQ(registry.keyForAddress(QStringLiteral("127.0.0.1:8081")),
                  QStringLiteral("issued-1"));
        EXPECT_EQ(registry.keyForAddress(QStringLiteral("127.0.0.1:8082")),
                  BridgeRegistry::fixedUserName());
        EXPECT_EQ(registry.keyForAddress(QStringLiteral("127.0.0.1:8083"), QStringLiteral("other")),
                  QStringLiteral("other"));
        // Every run saves again, and the next run must still read the user name back.
        ASSERT_TRUE(
            registry.setLastIp(QStringLiteral("001788d4e5f6"), QStringLiteral("127.0.0.1:8082")));
        ASSERT_EQ(registry.save(), QString());
    }
}

TEST_F(RegistryFilesTest, addressLookupIgnoresCaseAndBlanks) {
    BridgeRegistry registry;
    ASSERT_EQ(registry.load(folder()), QString());
    registry.setLastIp(QStringLiteral("aa"), QStringLiteral("Bridge.Local:8080"));
    registry.setLastIp(QStringLiteral("bb"), QStringLiteral("bridge.local:8080"));
    registry.setUserName(QStringLiteral("bb"), QStringLiteral("from-bb"));
    registry.setLastIp(QStringLiteral("cc"), QStringLiteral("bridge.local:8080"));
    registry.setUserName(QStringLiteral("cc"), QStringLiteral("from-cc"));
    // aa has no user name; the first section that has one wins.
    EXPECT_EQ(registry.userNameForAddress(QStringLiteral(" BRIDGE.local:8080 ")),
              QStringLiteral("from-bb"));
    // The port is part of the match, so the address without ":8080" finds nothing.
    EXPECT_EQ(registry.userNameForAddress(QStringLiteral("bridge.local")), QString());
    EXPECT_EQ(registry.userNameForAddress(QString()), QString());
    // A blank serial is refused, and so is a user name holding a line break.
    EXPECT_FALSE(registry.setLastIp(QStringLiteral("  "), QStringLiteral("1.2.3.4")));
    EXPECT_FALSE(registry.setUserName(QStringLiteral("aa"), QStringLiteral("x\ny")));
}

TEST_F(RegistryFilesTest, twoPairingsGiveRecordsZeroAndOne) {
    PairingFile pairing;
    ASSERT_EQ(pairing.load(folder()), QString());
    // Before any write there is no file, and count() is -1.
    EXPECT_FALSE(pairing.exists());
    EXPECT_EQ(pairing.count(), -1);
    QString error;
    // addRecord returns the new record's index.
    EXPECT_EQ(pairing.addRecord(QStringLiteral("127.0.0.1:8081"), QStringLiteral("user-a"), &error),
              0)
        << error.toStdString();
    EXPECT_EQ(pairing.addRecord(QStringLiteral("127.0.0.1:8082"), QStringLiteral("user-b"), &error),
              1)
        << error.toStdString();
    // count holds the last index, not the number of records, so two records give count=1.
    EXPECT_EQ(read(PairingFile::fileName()).toStdString(),
              "[settings]\ncount=1\n\n\n[0]\nip=127.0.0.1:8081\nhash=user-a\n\n\n[1]\nip=127.0.0.1:"
              "8082\nhash=user-b\n");

    PairingFile restarted;
    ASSERT_EQ(restarted.load(folder()), QString());
    EXPECT_TRUE(restarted.exists());
    EXPECT_EQ(restarted.count(), 1);
    const QList<PairingRecord> expected{{"127.0.0.1:8081", "user-a"}, {"127.0.0.1:8082", "user-b"}};
    EXPECT_EQ(restarted.records(), expected);

    // remove deletes the file, and removing a missing file also returns no error.
    EXPECT_EQ(restarted.remove(), QString());
    EXPECT_FALSE(restarted.exists());
    EXPECT_EQ(restarted.remove(), QString()) << "removing twice is fine";
}

TEST_F(RegistryFilesTest, pairingAppendsToTheFileAsItIsOnDisk) {
    PairingFile first;
    PairingFile second;
    ASSERT_EQ(first.load(folder()), QString());
    ASSERT_EQ(second.load(folder()), QString());
    EXPECT_EQ(first.addRecord(QStringLiteral("10.0.0.1"), QStringLiteral("a")), 0);
    // second was loaded before first wrote, yet gets index 1 and sees two records, so addRecord
    // works from the file as it is on disk.
    EXPECT_EQ(second.addRecord(QStringLiteral("10.0.0.2"), QStringLiteral("b")), 1);
    EXPECT_EQ(second.records().size(), 2);
}

TEST_F(RegistryFilesTest, conversionReadsWhatThePairingFileHolds) {
    struct Case {
        const char* name;
        QByteArray file;
        QList<PairingRecord> records;
    };
    // Without [settings] only record 0 is read; count=1 reads records 0 and 1 even when [0] is
    // missing, with absent keys read as empty; count=-1 reads none; an empty file yields record 0
    // with empty fields.
    const Case cases[] = {
        {"no settings section: record 0 only",
         "[0]\nip=10.0.0.1\nhash=h0\n\n[1]\nip=10.0.0.2\nhash=h1\n",
         {{"10.0.0.1", "h0"}}},
        {"missing keys read as empty",
         "[settings]\ncount=1\n\n[1]\nip=10.0.0.2\n",
         {{"", ""}, {"10.0.0.2", ""}}},
        {"count not a number: record 0 only",
         "[settings]\ncount=abc\n[0]\nip=10.0.0.1\nhash=h\n",
         {{"10.0.0.1", "h"}}},
        {"negative count: nothing", "[settings]\ncount=-1\n[0]\nip=10.0.0.1\nhash=h\n", {}},
        {"empty file: one empty record", "", {{"", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(PairingFile::fileName(), c.file);
        PairingFile pairing;
        ASSERT_EQ(pairing.load(folder()), QString());
        EXPECT_EQ(pairing.records(), c.records);
    }
}

TEST_F(RegistryFilesTest, damagedCountIsBoundedAndNeverOverwritesRecords) {
    write(PairingFile::fileName(), "[settings]\ncount=2000000000\n[0]\nip=10.0.0.1\nhash=h\n");
    PairingFile pairing;
    ASSERT_EQ(pairing.load(folder()), QString());
    // A count of two billion is capped at MaxRecords records, and at the cap addRecord refuses
    // with an error.
    EXPECT_EQ(pairing.records().size(), PairingFile::MaxRecords);
    QString error;
    EXPECT_EQ(pairing.addRecord(QStringLiteral("10.0.0.2"), QStringLiteral("x"), &error), -1);
    EXPECT_FALSE(error.isEmpty());

    const QByteArray unreadable = "[settings]\ncount=abc\n[0]\nip=10.0.0.1\nhash=h\n";
    write(PairingFile::fileName(), unreadable);
    // The reload replaces this object's state. A count that is not a number still reads record 0,
    // but addRecord refuses to add to such a file and leaves it byte for byte.
    ASSERT_EQ(pairing.load(folder()), QString());
    EXPECT_EQ(pairing.addRecord(QStringLiteral("10.0.0.2"), QStringLiteral("x"), &error), -1);
    EXPECT_EQ(read(PairingFile::fileName()), unreadable);
}

TEST_F(RegistryFilesTest, refusedPairingValueLeavesFileAsItWas) {
    PairingFile pairing;
    ASSERT_EQ(pairing.load(folder()), QString());
    ASSERT_EQ(pairing.addRecord(QStringLiteral("10.0.0.1"), QStringLiteral("a")), 0);
    const QByteArray before = read(PairingFile::fileName());
    QString error;
    // The line break in the ip would add a "[0]" header; the refusal leaves both the file and
    // count() unchanged.
    EXPECT_EQ(pairing.addRecord(QStringLiteral("10.0.0.2\n[0]"), QStringLiteral("b"), &error), -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(PairingFile::fileName()), before);
    EXPECT_EQ(pairing.count(), 0);
}

// Two leading byte-order marks used to hide "[settings]": count read -1 and
// the next pairing overwrote record 0. Now the file is unreadable and kept.
TEST_F(RegistryFilesTest, doubledByteOrderMarkLosesNoPairingRecord) {
    const QByteArray file =
        "\xEF\xBB\xBF\xEF\xBB\xBF[settings]\ncount=1\n[0]\nip=10.0.0.1\nhash=a\n"
        "[1]\nip=10.0.0.2\nhash=b\n";
    write(PairingFile::fileName(), file);
    PairingFile pairing;
    // Two leading byte-order marks make the load fail, with a message that names them.
    const QString error = pairing.load(folder());
    EXPECT_TRUE(error.contains(QStringLiteral("byte-order mark"))) << error.toStdString();
    QString addError;
    EXPECT_EQ(pairing.addRecord(QStringLiteral("10.0.0.3"), QStringLiteral("c"), &addError), -1);
    EXPECT_FALSE(addError.isEmpty());
    // keepOnly refuses with exactly this message and writes nothing.
    EXPECT_EQ(pairing.keepOnly({}),
              QStringLiteral("Not changing %1: it could not be read.").arg(pairing.filePath()));
    EXPECT_EQ(read(PairingFile::fileName()), file);
}

// A NUL byte used to drop the sections after it, and the next write deleted them.
TEST_F(RegistryFilesTest, nulByteInTheRegistryKeepsItUntouched) {
    // The explicit length keeps the bytes after the embedded NUL.
    const QByteArray file(
        "[aa]\nlastip=10.0.0.1\n[bb]\nlastip=10.0.0.2\0junk\n[cc]\nlastip=10.0.0.3\n", 64);
    ASSERT_EQ(file.size(), 64);
    write(BridgeRegistry::fileName(), file);
    BridgeRegistry registry;
    const QString error = registry.load(folder());
    EXPECT_TRUE(error.contains(QStringLiteral("a NUL byte on line 4"))) << error.toStdString();
    EXPECT_TRUE(registry.setLastIp(QStringLiteral("dd"), QStringLiteral("10.0.0.4")));
    // setLastIp succeeds in memory, but save refuses and the file keeps its exact bytes.
    EXPECT_FALSE(registry.save().isEmpty());
    EXPECT_EQ(read(BridgeRegistry::fileName()), file);
}

// A serial from the network becomes a section name only in the documented shape.
TEST_F(RegistryFilesTest, onlyBridgeIdsBecomeSections) {
    BridgeRegistry registry;
    ASSERT_EQ(registry.load(folder()), QString());
    // MaxBridgeIdLength characters is the longest id accepted; one character more is refused.
    const QString longest(BridgeRegistry::MaxBridgeIdLength, u'f');
    for (const QString& good :
         {QStringLiteral("001788a1b2c3"), QStringLiteral("ECB5FAFFFE0A1B2C"), longest})
        EXPECT_TRUE(registry.setLastIp(good, QStringLiteral("10.0.0.1"))) << good.toStdString();
    const QString huge(1100 * 1024, u'a');
    // Refused ids include an empty one, a colon-separated one, a plain word, one with an inner
    // space, one a character too long, one over a megabyte long, and one holding "]"; both setters
    // refuse each of them.
    for (const QString& bad :
         {QString(), QStringLiteral("00:17:88:a1:b2:c3"), QStringLiteral("bridge"),
          QStringLiteral("0017 88"), longest + u'f', huge, QStringLiteral("a]b")}) {
        EXPECT_FALSE(registry.setLastIp(bad, QStringLiteral("10.0.0.1"))) << bad.size();
        EXPECT_FALSE(registry.setUserName(bad, QStringLiteral("u"))) << bad.size();
    }
    ASSERT_EQ(registry.save(), QString());
    BridgeRegistry back;
    ASSERT_EQ(back.load(folder()), QString());
    // Only the three accepted ids were written, in the order they were set.
    EXPECT_EQ(back.serials(), (QStringList{QStringLiteral("001788a1b2c3"),
                                           QStringLiteral("ECB5FAFFFE0A1B2C"), longest}));
}

// The records not carried over stay, renumbered from 0; none left: no file.
TEST_F(RegistryFilesTest, keepOnlyRewritesTheRemainingRecords) {
    PairingFile pairing;
    ASSERT_EQ(pairing.load(folder()), QString());
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        ASSERT_GE(pairing.addRecord(QString::fromLatin1(ip), QStringLiteral("h")), 0);
    ASSERT_EQ(pairing.keepOnly({{"10.0.0.3", "h3"}, {"10.0.0.1", "h1"}}), QString());
    EXPECT_EQ(
        read(PairingFile::fileName()).toStdString(),
        "[settings]\ncount=1\n\n\n[0]\nip=10.0.0.3\nhash=h3\n\n\n[1]\nip=10.0.0.1\nhash=h1\n");
    PairingFile again;
    ASSERT_EQ(again.load(folder()), QString());
    EXPECT_EQ(again.records(), (QList<PairingRecord>{{"10.0.0.3", "h3"}, {"10.0.0.1", "h1"}}));
    // An empty list deletes the file.
    ASSERT_EQ(again.keepOnly({}), QString());
    EXPECT_FALSE(again.exists());
}

// The client key issued at pairing is kept beside its user name, read back after a
// restart, and given only for that user name; what is not a key is never used.
TEST_F(RegistryFilesTest, clientKeyRoundTripsBesideItsUserName) {
    const QString serial = QStringLiteral("001788a1b2c3");
    const QString key = QStringLiteral("0123456789ABCDEF0123456789abcdef");
    {
        BridgeRegistry registry;
        ASSERT_EQ(registry.load(folder()), QString());
        ASSERT_TRUE(registry.setLastIp(serial, QStringLiteral("127.0.0.1:8081")));
        // setPairing stores the user name and client key together in the serial's section.
        ASSERT_TRUE(registry.setPairing(serial, QStringLiteral("issued-1"), key));
        ASSERT_EQ(registry.save(), QString());
    }
    EXPECT_EQ(read(BridgeRegistry::fileName()).toStdString(),
              "[001788a1b2c3]\nlastip=127.0.0.1:8081\nusername=issued-1\nclientkey=" +
                  key.toStdString() + "\n");
    struct stat info {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(m_dir.filePath(BridgeRegistry::fileName())).constData(), &info),
        0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    BridgeRegistry registry;
    ASSERT_EQ(registry.load(folder()), QString());
    // Lookup trims blanks from the address and needs a matching user name.
    EXPECT_EQ(registry.clientKeyFor(QStringLiteral(" 127.0.0.1:8081 "), QStringLiteral("issued-1")),
              key);
    // another user name's key is not ours; another address is another bridge
    EXPECT_EQ(registry.clientKeyFor(QStringLiteral("127.0.0.1:8081"),
                                    BridgeRegistry::fixedUserName()),
              QString());
    EXPECT_EQ(registry.clientKeyFor(QStringLiteral("127.0.0.1:8082"), QStringLiteral("issued-1")),
              QString());
    // pairing again without a key (an older bridge) drops the old name's key
    ASSERT_TRUE(registry.setPairing(serial, QStringLiteral("issued-2"), QString()));
    ASSERT_EQ(registry.save(), QString());
    EXPECT_FALSE(read(BridgeRegistry::fileName()).contains("clientkey"));
}

TEST_F(RegistryFilesTest, storedClientKeysThatAreNoKeysAreNotUsed) {
    // Only exactly 32 hexadecimal digits count as a key.
    const struct {
        const char* stored;
        bool used;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789abcdef0123456789abcde", false},    // 31 digits
        {"0123456789abcdef0123456789abcdef0", false},  // 33
        {"0123456789abcdef0123456789abcdeg", false},   // not hexadecimal
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        write(BridgeRegistry::fileName(),
              QByteArray("[001788a1b2c3]\nlastip=10.0.0.2\nusername=u\nclientkey=") + c.stored +
                  "\n");
        BridgeRegistry registry;
        ASSERT_EQ(registry.load(folder()), QString());
        QString problem;
        const QString key =
            registry.clientKeyFor(QStringLiteral("10.0.0.2"), QStringLiteral("u"), &problem);
        // A stored value that is not a key is never returned.
        EXPECT_EQ(key, c.used ? QString::fromLatin1(c.stored) : QString());
        // a damaged key says how to get a good one; a missing one is an older pairing
        EXPECT_EQ(problem.contains(QStringLiteral("pair the bridge again")),
                  !c.used && *c.stored != 0);
        // setPairing refuses an id that is not a bridge id, whatever the key.
        EXPECT_FALSE(registry.setPairing(QStringLiteral("not a serial"), QStringLiteral("u"),
                                         QString::fromLatin1(c.stored)));
    }
}

// A pairing record keeps its client key through the pairing file's rewrites.
TEST_F(RegistryFilesTest, pairingRecordsCarryTheirClientKey) {
    const QString key = QStringLiteral("00112233445566778899aabbccddeeff");
    PairingFile pairing;
    ASSERT_EQ(pairing.load(folder()), QString());
    // The PairingRecord form carries a client key; the two-argument form stores none, and it reads
    // back as empty.
    ASSERT_EQ(pairing.addRecord({QStringLiteral("10.0.0.1"), QStringLiteral("a"), key}), 0);
    ASSERT_EQ(pairing.addRecord(QStringLiteral("10.0.0.2"), QStringLiteral("b")), 1);
    const QList<PairingRecord> both{{"10.0.0.1", "a", key}, {"10.0.0.2", "b", ""}};
    PairingFile again;
    ASSERT_EQ(again.load(folder()), QString());
    EXPECT_EQ(again.records(), both);
    // keepOnly keeps the client key through the rewrite.
    ASSERT_EQ(again.keepOnly({both[0]}), QString());
    EXPECT_EQ(again.records(), QList<PairingRecord>{both[0]});
}

}  // namespace
