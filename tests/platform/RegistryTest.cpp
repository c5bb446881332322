#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testkit/OrdinaryUser.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n\n";

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RegistryFileTest : public testing::Test {
  protected:
    TempDir temp;
    fs::path folder = temp.path() / "config" / "corvane";
    fs::path hive = folder / "user.reg";
    Registry registry{hive};
};

TEST_F(RegistryFileTest, CreatesTheFolderTheHiveAndEveryMissingParentKey) {
    EXPECT_FALSE(registry.keyExists("Software"));
    registry.createKey("Software\\TavikUpdater\\Settings");
    EXPECT_TRUE(registry.keyExists("Software"));
    EXPECT_TRUE(registry.keyExists("Software\\TavikUpdater"));
    EXPECT_TRUE(registry.keyExists("Software\\TavikUpdater\\Settings"));
    EXPECT_FALSE(registry.keyExists("Software\\Other"));
    EXPECT_TRUE(TempDir::read(hive).starts_with(kHeader));
    // The lock file stays beside the hive; no temporary file is left behind.
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"user.reg", "user.reg.lock"}));
}

TEST_F(RegistryFileTest, ValuesAreStoredOnlyInExistingKeys) {
    EXPECT_FALSE(registry.setValue("Software\\Missing", "v", RegValue::text("x")));
    EXPECT_FALSE(registry.keyExists("Software\\Missing"));
    EXPECT_FALSE(registry.queryValue("Software\\Missing", "v"));

    registry.createKey("Software\\Key");
    EXPECT_FALSE(registry.queryValue("Software\\Key", "v"));
    ASSERT_TRUE(registry.setValue("Software\\Key", "v", RegValue::dword(7)));
    const std::optional<RegValue> stored = registry.queryValue("Software\\Key", "v");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, RegType::Dword);
    EXPECT_EQ(stored->data, (std::vector<std::uint8_t>{7, 0, 0, 0}));
}

TEST_F(RegistryFileTest, NamesAreComparedWithoutCaseAndKeepTheirFirstSpelling) {
    registry.createKey("Software\\TavikUpdater\\Settings");
    registry.createKey("SOFTWARE\\tavikupdater\\settings");
    registry.createKey("Software\\Ключ");
    ASSERT_TRUE(
        registry.setValue("software\\TAVIKUPDATER\\Settings", "Language", RegValue::text("1")));
    ASSERT_TRUE(
        registry.setValue("Software\\TavikUpdater\\Settings", "LANGUAGE", RegValue::text("0")));
    ASSERT_TRUE(registry.setValue("Software\\КЛЮЧ", "Ёлка", RegValue::text("ß")));

    const auto language = registry.queryValue("Software\\TavikUpdater\\Settings", "language");
    ASSERT_TRUE(language);
    EXPECT_EQ(language->textUpToZero(), "0");
    const auto cyrillic = registry.queryValue("software\\ключ", "ёЛКА");
    ASSERT_TRUE(cyrillic);
    EXPECT_EQ(cyrillic->textUpToZero(), "ß");

    const std::string text = TempDir::read(hive);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\TavikUpdater\\Settings]\n"
                        "\"Language\"=\"0\"\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("SOFTWARE"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Ёлка\"=\"ß\""), std::string::npos) << text;
}

// Two registry objects on one hive stand for two launchers: neither caches what it read.
TEST_F(RegistryFileTest, EveryReadSeesTheFileAsItIsNow) {
    Registry other(hive);
    registry.createKey("Software\\K");
    ASSERT_TRUE(other.setValue("Software\\K", "v", RegValue::text("from the other")));
    EXPECT_EQ(registry.queryValue("Software\\K", "v")->textUpToZero(), "from the other");

    temp.write("config/corvane/user.reg",
               std::string(kHeader) + "[HKEY_CURRENT_USER\\Software\\K]\n\"v\"=\"edited\"\n");
    EXPECT_EQ(registry.queryValue("Software\\K", "v")->textUpToZero(), "edited");
}

TEST_F(RegistryFileTest, ReadsAHiveWrittenInUtf16) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : std::u16string(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                        u"[HKEY_CURRENT_USER\\Software\\K]\r\n"
                                        u"\"Path\"=\"C:\\\\Игры\"\r\n")) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    temp.write("config/corvane/user.reg", bytes);
    EXPECT_EQ(registry.queryValue("Software\\K", "path")->textUpToZero(), "C:\\Игры");

    // The next write keeps the value and stores the hive as UTF-8.
    ASSERT_TRUE(registry.setValue("Software\\K", "n", RegValue::text("1")));
    EXPECT_NE(TempDir::read(hive).find("\"Path\"=\"C:\\\\Игры\"\n"), std::string::npos);
}

TEST_F(RegistryFileTest, AnUnparsableHiveIsMovedAsideNotOverwritten) {
    const std::string garbage = "this is not a hive\n\"v\"=\"precious\"\n";
    temp.write("config/corvane/user.reg", garbage);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(registry.keyExists("Software"));
    const std::string message = testing::internal::GetCapturedStderr();

    std::vector<std::string> names = filesIn(folder);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].starts_with("user.reg.corrupt-")) << names[0];
    EXPECT_EQ(TempDir::read(folder / names[0]), garbage);
    EXPECT_NE(message.find(names[0]), std::string::npos) << message;
    EXPECT_NE(message.find("line 1"), std::string::npos) << message;

    registry.createKey("Software\\K");
    EXPECT_TRUE(registry.keyExists("Software\\K"));

    // A second bad hive gets a name of its own even within the same second.
    temp.write("config/corvane/user.reg", "second bad hive");
    testing::internal::CaptureStderr();
    registry.createKey("Software\\K");
    testing::internal::GetCapturedStderr();
    names = filesIn(folder);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "user.reg");
    EXPECT_EQ(TempDir::read(folder / names[1]), garbage);
    EXPECT_EQ(TempDir::read(folder / names[2]), "second bad hive");
    EXPECT_TRUE(registry.keyExists("Software\\K"));
}

TEST_F(RegistryFileTest, ANameThatCannotBeWrittenLeavesTheHiveAsItWas) {
    registry.createKey("Software\\K");
    const std::string before = TempDir::read(hive);
    EXPECT_THROW(registry.setValue("Software\\K", "two\nlines", RegValue::text("x")),
                 RegistryError);
    EXPECT_THROW(registry.createKey("Software\\two\nlines"), RegistryError);
    EXPECT_EQ(TempDir::read(hive), before);
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"user.reg", "user.reg.lock"}));
}

TEST_F(RegistryFileTest, AFolderThatCannotBeWrittenFailsTheWriteAndKeepsTheHive) {
    registry.createKey("Software\\K");
    ASSERT_TRUE(registry.setValue("Software\\K", "v", RegValue::text("kept")));
    // Permissions do not bind the superuser, so the writes are tried as an ordinary user.
    testkit::expectAsOrdinaryUser(temp.path(), [&] {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(registry.setValue("Software\\K", "v", RegValue::text("new")), RegistryError);
        EXPECT_THROW(registry.createKey("Software\\New"), RegistryError);
        EXPECT_NO_THROW(registry.createKey("Software\\K"));
        EXPECT_EQ(registry.queryValue("Software\\K", "v")->textUpToZero(), "kept");
    });
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(registry.queryValue("Software\\K", "v")->textUpToZero(), "kept");
}

class EnvironmentGuard {
  public:
    explicit EnvironmentGuard(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            saved_ = value;
        }
    }
    ~EnvironmentGuard() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(RegistryPath, FollowsTheConfigFolderOfTheUser) {
    EnvironmentGuard config("XDG_CONFIG_HOME");
    EnvironmentGuard home("HOME");
    setenv("HOME", "/home/player", 1);

    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(Registry::userHivePath(), fs::path("/cfg/corvane/user.reg"));
    for (const char* ignored : {"", "relative/cfg"}) {
        setenv("XDG_CONFIG_HOME", ignored, 1);
        EXPECT_EQ(Registry::userHivePath(), fs::path("/home/player/.config/corvane/user.reg"))
            << ignored;
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Registry::userHivePath(), fs::path("/home/player/.config/corvane/user.reg"));

    // Without HOME the account database names the home folder.
    unsetenv("HOME");
    const fs::path fromAccount = Registry::userHivePath();
    EXPECT_TRUE(fromAccount.is_absolute());
    EXPECT_EQ(fromAccount.filename(), "user.reg");
    EXPECT_EQ(fromAccount.parent_path().parent_path().filename(), ".config");
}

}  // namespace
}  // namespace corvane
