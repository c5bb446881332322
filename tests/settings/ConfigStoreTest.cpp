/*
 * Tests the settings store from its public reads and writes down to the bytes in the hive file. A
 * ConfigStore works on a Registry, which keeps its keys in a user.reg file inside a temporary
 * folder. The tests come at it from both ends: they write through the store and parse the file, or
 * plant raw values and hand-written files and read them through the store. Further tests have two
 * threads or two stores write to the same hive at once, and take away write permission to see
 * which errors surface.
 */
#include "settings/ConfigStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/RegistryText.h"
#include "testkit/OrdinaryUser.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// The registry key behind the store's section "Settings", for tests that go around the store.
constexpr const char* kSettings = "Software\\TavikUpdater\\Settings";

// Encodes text the way the registry keeps it: UTF-16 with the low byte first and a zero unit at
// the end. For example u"1" gives 31 00 00 00.
std::vector<std::uint8_t> utf16z(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

class ConfigStoreTest : public testing::Test {
  protected:
    // Stores a value the way another program could have left it.
    void storeRaw(const std::string& ident, RegType type, std::vector<std::uint8_t> data) {
        // The store creates this key on its first write, so a test that plants a value before that
        // has to create it.
        registry.createKey(kSettings);
        RegValue value;
        value.type = type;
        value.data = std::move(data);
        // ASSERT_TRUE leaves this helper and not the calling test, which goes on after the
        // recorded failure.
        ASSERT_TRUE(registry.setValue(kSettings, ident, value));
    }

    RegValue stored(const std::string& ident) const {
        const auto value = registry.queryValue(kSettings, ident);
        // A missing value comes back as a binary one with an odd byte, so that the caller's
        // comparison fails with readable output instead of an exception.
        return value.value_or(RegValue{RegType::Binary, {0xEE}});
    }

    // The hive as the file holds it.
    HiveKey hiveOnDisk() const { return parseHive(TempDir::read(hive)); }

    // The order of these members matters. Each is built from the one before: the folder from temp,
    // the hive from the folder, the registry from the hive and the store from the registry. They
    // are destroyed in reverse, so the files outlive their users.
    TempDir temp;
    fs::path folder = temp.path() / "config" / "corvane";
    fs::path hive = folder / "user.reg";
    Registry registry{hive};
    ConfigStore store{registry};
};

TEST_F(ConfigStoreTest, FirstStartGivesTheDefaultsAndStoresTheSelection) {
    // Building the store in the fixture has already created the parent key, while the section
    // below it waits for the first write.
    EXPECT_TRUE(registry.keyExists("Software\\TavikUpdater"));
    EXPECT_FALSE(registry.keyExists(kSettings));

    EXPECT_EQ(store.ReadInteger("Settings", "language", 1), 1);
    EXPECT_EQ(store.ReadInteger("Settings", "serverNum", 3), 3);
    for (int server = 1; server <= 4; ++server) {
        const std::string n = std::to_string(server);
        EXPECT_EQ(store.ReadString("Settings", "ClientDirectory" + n, "/games/start"),
                  "/games/start");
        EXPECT_EQ(store.ReadString("Settings", "lastUpdate" + n, "unknown"), "unknown");
    }
    EXPECT_FALSE(registry.keyExists(kSettings)) << "reads create nothing";

    store.WriteInteger("Settings", "Language", 1);
    store.WriteInteger("Settings", "serverNum", 3);
    const HiveKey root = hiveOnDisk();
    // Points into root, so root must stay alive while settings is used.
    const HiveKey* settings = root.find(kSettings);
    ASSERT_NE(settings, nullptr);
    // The earlier reads named many more values, but just the two written ones exist, in the order
    // they were written.
    ASSERT_EQ(settings->values().size(), 2u);
    EXPECT_EQ(settings->values()[0].first, "Language");
    EXPECT_EQ(settings->values()[0].second.type, RegType::Sz);
    // Integers are stored as text: the number 1 is the string "1" and not a Dword.
    EXPECT_EQ(settings->values()[0].second.data, utf16z(u"1"));
    EXPECT_EQ(settings->values()[1].first, "serverNum");
    EXPECT_EQ(settings->values()[1].second.data, utf16z(u"3"));
}

// One stored text and the number it must read as. An expected 3 means that the text was refused,
// since 3 is the default the test passes.
struct IntegerCase {
    const char* name;
    const char* text;
    int expected;
};

class ConfigStoreIntegers : public ConfigStoreTest,
                            public testing::WithParamInterface<IntegerCase> {};

TEST_P(ConfigStoreIntegers, ParseTheWholeTextOrGiveTheDefault) {
    // Written as text because WriteInteger could not produce malformed input.
    store.WriteString("Settings", "serverNum", GetParam().text);
    EXPECT_EQ(store.ReadInteger("Settings", "serverNum", 3), GetParam().expected)
        << '"' << GetParam().text << '"';
}

// Leading blanks are skipped, but a tab or a trailing blank spoils the number. One sign may
// follow, then decimal digits or hex after $, x or 0x in either case: "$1F" is 1 * 16 + 15 = 31.
// The range is that of a signed 32-bit int and is judged with the sign, so "$80000000" is refused
// while "-$80000000" is the minimum. No valid text in the table means 3, so a 3 is always the
// default.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigStoreIntegers,
    testing::Values(IntegerCase{"Plain", "2", 2}, IntegerCase{"LeadingBlank", " 2", 2},
                    IntegerCase{"LeadingBlanks", "   2", 2}, IntegerCase{"TrailingBlank", "2 ", 3},
                    IntegerCase{"Word", "two", 3}, IntegerCase{"Empty", "", 3},
                    IntegerCase{"BlanksOnly", "  ", 3}, IntegerCase{"Tab", "\t2", 3},
                    IntegerCase{"Inner", "1 2", 3}, IntegerCase{"Negative", "-5", -5},
                    IntegerCase{"Plus", "+7", 7}, IntegerCase{"LeadingZeros", "0012", 12},
                    IntegerCase{"Dollar", "$1F", 31}, IntegerCase{"ZeroX", "0x1f", 31},
                    IntegerCase{"ZeroUpperX", "0X1F", 31}, IntegerCase{"X", "x1f", 31},
                    IntegerCase{"UpperX", "X1F", 31}, IntegerCase{"NegativeHex", "-$10", -16},
                    IntegerCase{"DollarOnly", "$", 3}, IntegerCase{"ZeroXOnly", "0x", 3},
                    IntegerCase{"SignOnly", "-", 3}, IntegerCase{"TwoSigns", "+-5", 3},
                    IntegerCase{"SignThenBlank", "- 5", 3},
                    IntegerCase{"HexDigitInDecimal", "1f", 3}, IntegerCase{"Seven", "7", 7},
                    IntegerCase{"Nine", "9", 9}, IntegerCase{"Max", "2147483647", 2147483647},
                    IntegerCase{"Min", "-2147483648", -2147483647 - 1},
                    IntegerCase{"AboveMax", "2147483648", 3},
                    IntegerCase{"BelowMin", "-2147483649", 3},
                    IntegerCase{"Huge", "99999999999999999999", 3},
                    IntegerCase{"HexMax", "$7FFFFFFF", 2147483647},
                    IntegerCase{"HexAboveMax", "$80000000", 3},
                    IntegerCase{"HexMin", "-$80000000", -2147483647 - 1}),
    [](const testing::TestParamInfo<IntegerCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigStoreTest, AnEmptyValueIsNotAMissingOne) {
    store.WriteString("Settings", "ClientDirectory2", "");
    // The default is for values that are absent. A stored empty text is an answer of its own and
    // must win over it.
    EXPECT_EQ(store.ReadString("Settings", "ClientDirectory2", "/games/start"), "");
    EXPECT_EQ(store.ReadString("Settings", "ClientDirectory3", "/games/start"), "/games/start");
    EXPECT_EQ(store.ReadString("Settings", "ClientDirectory3", ""), "");
    // A section that does not exist is treated like a missing value and raises no error.
    EXPECT_EQ(store.ReadString("Missing", "ClientDirectory2", "/games/start"), "/games/start");
}

TEST_F(ConfigStoreTest, ReadsTextValuesUpToTheirFirstZero) {
    // The zero unit after "b" ends the text, so the "c" behind it is never seen and the result is
    // "ab".
    storeRaw("lastUpdate1", RegType::Sz, {'a', 0, 'b', 0, 0, 0, 'c', 0, 0, 0});
    storeRaw("ClientDirectory1", RegType::ExpandSz, utf16z(u"C:\\Игры"));
    // There is no terminating zero here, so the reader has to stop at the end of the data.
    storeRaw("lastUpdate2", RegType::Sz, {'n', 0});
    storeRaw("serverNum", RegType::Dword, {});
    EXPECT_EQ(store.ReadString("Settings", "lastUpdate1", "unknown"), "ab");
    EXPECT_EQ(store.ReadString("Settings", "ClientDirectory1", "."), "C:\\Игры");
    EXPECT_EQ(store.ReadString("Settings", "lastUpdate2", "unknown"), "n");
    // Data of size 0 is the empty text whatever its type.
    EXPECT_EQ(store.ReadString("Settings", "serverNum", "x"), "");
    // The same value read as a number is an empty text, which does not parse and therefore gives
    // the default.
    EXPECT_EQ(store.ReadInteger("Settings", "serverNum", 3), 3);
}

TEST_F(ConfigStoreTest, AValueOfAnotherTypeFailsTheRead) {
    storeRaw("serverNum", RegType::Dword, {2, 0, 0, 0});
    storeRaw("lastUpdate1", RegType::Binary, {1});
    // The data alone would read as the text "a". The type is what makes the read fail.
    storeRaw("ClientDirectory1", static_cast<RegType>(7), utf16z(u"a"));
    // Checks the full message and not just the exception type, and records a failure if the read
    // returns normally.
    const auto expectError = [](auto read, const std::string& message) {
        try {
            read();
            ADD_FAILURE() << "no error for " << message;
        } catch (const StoreError& error) {
            EXPECT_EQ(error.what(), message);
        }
    };
    expectError([&] { store.ReadInteger("Settings", "serverNum", 3); },
                "Invalid data type for 'serverNum'");
    // The value was stored as "serverNum", but the message repeats the name as the caller spelled
    // it.
    expectError([&] { store.ReadString("Settings", "SERVERNUM", ""); },
                "Invalid data type for 'SERVERNUM'");
    expectError([&] { store.ReadString("Settings", "lastUpdate1", "unknown"); },
                "Invalid data type for 'lastUpdate1'");
    expectError([&] { store.ReadString("Settings", "ClientDirectory1", "."); },
                "Invalid data type for 'ClientDirectory1'");
}

TEST_F(ConfigStoreTest, WritesTextWithItsTerminatingZero) {
    store.WriteInteger("Settings", "Language", 0);
    store.WriteString("Settings", "ClientDirectory1", "");
    store.WriteInteger("Settings", "serverNum", -5);
    EXPECT_EQ(stored("Language").type, RegType::Sz);
    EXPECT_EQ(stored("Language").data, (std::vector<std::uint8_t>{'0', 0, 0, 0}));
    EXPECT_EQ(stored("ClientDirectory1").type, RegType::Sz);
    // An empty text still takes two bytes, its terminating zero, so its data is not of size 0.
    EXPECT_EQ(stored("ClientDirectory1").data, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(stored("serverNum").data, utf16z(u"-5"));
}

TEST_F(ConfigStoreTest, NamesDifferingInCaseAreOneValue) {
    store.WriteInteger("Settings", "Language", 7);
    EXPECT_EQ(store.ReadInteger("Settings", "language", 1), 7);
    EXPECT_EQ(store.ReadInteger("settings", "LANGUAGE", 1), 7);
    // Section and value name both differ in case from the first write, and yet this must overwrite
    // that value and not add a second.
    store.WriteInteger("SETTINGS", "language", 0);
    EXPECT_EQ(store.ReadInteger("Settings", "Language", 1), 0);
    const HiveKey root = hiveOnDisk();
    ASSERT_EQ(root.find(kSettings)->values().size(), 1u);
    // The spelling of the first write stays in the file, although the last write used "language".
    EXPECT_EQ(root.find(kSettings)->values()[0].first, "Language");
}

TEST_F(ConfigStoreTest, ReadsAHiveWrittenByHand) {
    // The file is replaced after the registry and the store were built, so the reads below succeed
    // only if they look at the disk again.
    temp.write("config/corvane/user.reg",
               "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\TavikUpdater\\Settings]\r\n"
               "\"ClientDirectory1\"=\"C:\\\\Games\\\\Tavik \\\"Gold\\\"\"\r\n"
               "\"SERVERNUM\"=\"2\"\r\n"
               "\"lastUpdate1\"=hex(2):33,00,31,00,2e,00,31,00,32,00,00,00\r\n");
    // The file doubles each backslash and puts one before each inner quote; reading has to remove
    // both.
    EXPECT_EQ(store.ReadString("Settings", "ClientDirectory1", "."), "C:\\Games\\Tavik \"Gold\"");
    EXPECT_EQ(store.ReadInteger("Settings", "serverNum", 3), 2);
    // The bytes are UTF-16 units with the low byte first: 33 00 is "3", 31 00 is "1", 2e 00 is the
    // dot, and the last pair is the terminating zero.
    EXPECT_EQ(store.ReadString("Settings", "lastUpdate1", "unknown"), "31.12");
}

// The patch worker stamps its last update while the player clicks servers.
TEST_F(ConfigStoreTest, TwoThreadsWritingAtOnceBothEndStored) {
    // Being constexpr, the count can be used in the lambda below without being captured.
    constexpr int kWrites = 40;
    // Both threads use the same store and the test adds no lock, so the locking has to come from
    // the store or the registry beneath it.
    std::thread worker([this] {
        for (int i = 1; i <= kWrites; ++i) {
            store.WriteString("Settings", "lastUpdate3", "stamp " + std::to_string(i));
        }
    });
    for (int i = 1; i <= kWrites; ++i) {
        store.WriteInteger("Settings", "serverNum", i);
        // The result is ignored because any stamp may be current at this moment. The call is there
        // to have reads overlap with the other thread's writes.
        store.ReadString("Settings", "lastUpdate3", "unknown");
    }
    worker.join();

    // The thread is joined, so the last stamp is certain: each thread's final write must have
    // survived the other's.
    EXPECT_EQ(store.ReadString("Settings", "lastUpdate3", "unknown"),
              "stamp " + std::to_string(kWrites));
    EXPECT_EQ(store.ReadInteger("Settings", "serverNum", 3), kWrites);
    const HiveKey root = hiveOnDisk();
    // Walks down the file one level at a time. A single child at each level shows that the threads
    // did not create a key twice.
    ASSERT_EQ(root.subkeys().size(), 1u);
    ASSERT_EQ(root.subkeys()[0].subkeys().size(), 1u);
    ASSERT_EQ(root.subkeys()[0].subkeys()[0].subkeys().size(), 1u);
    const HiveKey& settings = root.subkeys()[0].subkeys()[0].subkeys()[0];
    EXPECT_EQ(settings.name(), "Settings");
    EXPECT_TRUE(settings.subkeys().empty());
    EXPECT_EQ(settings.values().size(), 2u);
}

// Two stores on one hive stand for two launchers: each write is a whole read-modify-write
// under the file lock, so neither loses the other's values.
TEST_F(ConfigStoreTest, TwoLaunchersSeeAndKeepEachOthersWrites) {
    Registry otherRegistry(hive);
    ConfigStore other(otherRegistry);
    other.WriteInteger("Settings", "serverNum", 2);
    // The value was written through the other registry object, so a copy kept in memory from
    // before would give 3 here.
    EXPECT_EQ(store.ReadInteger("Settings", "serverNum", 3), 2);

    constexpr int kWrites = 30;
    std::thread second([&] {
        for (int i = 1; i <= kWrites; ++i) {
            // The two sides write different names, B1 to B30 here and A1 to A30 below. A save
            // based on an outdated hive would drop some of the other side's names.
            other.WriteString("Settings", "B" + std::to_string(i), "b");
        }
    });
    for (int i = 1; i <= kWrites; ++i) {
        store.WriteString("Settings", "A" + std::to_string(i), "a");
    }
    second.join();
    for (int i = 1; i <= kWrites; ++i) {
        // The default is empty, so a lost write shows up as a mismatch, and the number printed
        // tells which one it was.
        EXPECT_EQ(store.ReadString("Settings", "B" + std::to_string(i), ""), "b") << i;
        EXPECT_EQ(other.ReadString("Settings", "A" + std::to_string(i), ""), "a") << i;
    }
}

// Permissions do not bind the superuser, so each write is tried as an ordinary user.
class ConfigStoreReadOnly : public ConfigStoreTest {
  protected:
    // Gives the folder its permissions back so that the temporary folder can be deleted. This runs
    // before the fixture's members are destroyed.
    void TearDown() override { fs::permissions(folder, fs::perms::owner_all); }

    // The limit is put on the folder and not on the hive, so no file can be created, renamed or
    // removed in it. The execute bit stays, because without it the hive could not be opened for
    // reading.
    void makeReadOnly() { fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec); }

    // Expects a StoreError with exactly this message that also carries a nested exception.
    static void expectWriteError(const std::function<void()>& write, const std::string& message) {
        try {
            write();
            ADD_FAILURE() << "no error; expected " << message;
        } catch (const StoreError& error) {
            EXPECT_EQ(error.what(), message);
            // The hive's own failure stays attached for whoever wants the detail.
            EXPECT_THROW(std::rethrow_if_nested(error), RegistryError);
        }
    }
};

TEST_F(ConfigStoreReadOnly, AWriteThatCannotBeMadeFailsWithTheWriteErrorText) {
    // Made while the folder is still writable. It creates the section, so the next write to it
    // fails at the value and not at the key.
    store.WriteInteger("Settings", "Language", 1);
    testkit::expectAsOrdinaryUser(temp.path(), [&] {
        makeReadOnly();
        expectWriteError([&] { store.WriteInteger("Settings", "Language", 0); },
                         "Failed to set data for 'Language'");
        // This section does not exist yet, so the write fails one step earlier and the message
        // names the key.
        expectWriteError([&] { store.WriteString("Other", "x", "y"); },
                         "Failed to create key Other");
        // The failed write must leave the old 1 in place. The default 3 would mean that the hive
        // was lost or had become unreadable.
        EXPECT_EQ(store.ReadInteger("Settings", "language", 3), 1);
    });
}

TEST_F(ConfigStoreReadOnly, AStoreThatCannotCreateItsKeyStillReads) {
    // makeReadOnly changes the permissions of an existing folder; this call does nothing if the
    // folder is already there.
    fs::create_directories(folder);
    testkit::expectAsOrdinaryUser(temp.path(), [&] {
        makeReadOnly();
        // The folder "sub" is missing and cannot be created inside the read-only one, so this hive
        // can never be written.
        Registry unwritable(folder / "sub" / "user.reg");
        // The constructor must not throw when it fails to create its key. It reports the problem
        // on stderr, which is captured to check that something was said.
        testing::internal::CaptureStderr();
        ConfigStore readOnlyStore(unwritable);
        EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
        // There is no hive file to read, so the default comes back.
        EXPECT_EQ(readOnlyStore.ReadInteger("Settings", "serverNum", 3), 3);
        // The write does throw, as its caller would otherwise believe that the setting was stored.
        expectWriteError([&] { readOnlyStore.WriteInteger("Settings", "serverNum", 1); },
                         "Failed to create key Settings");
    });
}

}  // namespace
}  // namespace corvane
