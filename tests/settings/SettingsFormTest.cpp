#include "settings/SettingsForm.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "app/FakeWindowHost.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "settings/ConfigStore.h"
#include "settings/SelectDirChooser.h"
#include "settings/StoredSettings.h"
#include "testkit/EnvGuard.h"
#include "testkit/ManualClock.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::CurrentDirGuard;
using testkit::FakeWindowHost;
using testkit::ManualClock;
using testkit::ScriptedChooser;
using testkit::ScriptedPrompt;
using testkit::TempDir;

constexpr const char* kAbsent = "<absent>";

// What the settings window reads of the main window, set by the test.
class FakeMainWindow : public SettingsOwner {
  public:
    explicit FakeMainWindow(ConfigStore& store) : store_(&store) {}

    int windowLeft() const override { return left; }
    int windowTop() const override { return top; }
    int selectedServer() const override { return server; }
    int getLanguage() const override { return language; }
    std::string serverLabel(int n) const override { return labels.at(n - 1); }
    ConfigStore& store() override { return *store_; }

    void useStore(ConfigStore& store) { store_ = &store; }

    int left = 120;
    int top = 80;
    int server = 3;
    int language = 1;
    std::array<std::string, 4> labels{"Aldoria", "Brightvale", "Cinderhold", "Duskmere"};

  private:
    ConfigStore* store_;
};

fs::path makeFolder(const fs::path& path) {
    fs::create_directories(path);
    return fs::canonical(path);
}

class SettingsFormTest : public testing::Test {
  protected:
    SettingsFormTest() {
        host.hide();
        form.attachWindow(host);
    }

    std::string stored(const std::string& ident) {
        return store.ReadString("Settings", ident, kAbsent);
    }

    // The player's pointer, in the settings window's coordinates.
    void moveOnto(const Control& control) {
        form.scene.mouseMove(control.rect.x + control.rect.w / 2,
                             control.rect.y + control.rect.h / 2);
    }
    void click(const Control& control, MouseButton button = MouseButton::Left) {
        moveOnto(control);
        const double x = control.rect.x + control.rect.w / 2;
        const double y = control.rect.y + control.rect.h / 2;
        form.scene.mouseDown(button, x, y);
        form.scene.mouseUp(button, x, y);
    }
    void pick(std::optional<std::string> answer) {
        chooser.answers.push_back(std::move(answer));
        click(form.DirButton);
    }

    TempDir temp;
    fs::path start = makeFolder(temp.path() / "start");
    fs::path pickedFolder = makeFolder(temp.path() / "picked folder");
    CurrentDirGuard inStart{start};
    Registry registry{temp.path() / "config" / "user.reg"};
    ConfigStore store{registry};
    FakeMainWindow form1{store};
    ScriptedChooser chooser;
    ManualClock clock;
    FakeWindowHost host{0, 0};
    ScriptedPrompt prompt;
    TForm2 form{clock, form1, chooser, prompt};
};

TEST_F(SettingsFormTest, StartsHiddenWithTheLayoutsControlsInOrder) {
    std::vector<std::string> names;
    for (const auto& control : form.scene.controls()) {
        names.push_back(control->name);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Main_FORM",     "ApplyOnIMG",        "ApplyPressIMG",
                                        "ApplyButton",   "CloseIMG",          "DirButton",
                                        "Label1",        "ServerSelected",    "lastUpdate",
                                        "ServerCaption", "LastUpdateCaption", "LocationCaption",
                                        "ApplyCaption",  "RateButton",        "ProxyButton",
                                        "LogOnIMG",      "LogButton",         "RateCaption",
                                        "RateLabel",     "ProxyCaption",      "ProxyLabel",
                                        "LogCaption"}));
    EXPECT_EQ(form.Main_FORM.picture, "SETTINGS_FORM");
    EXPECT_EQ(form.ApplyButton.picture, "");
    EXPECT_EQ(form.ApplyButton.opacity, 0);
    EXPECT_EQ(form.Label1.style.rgb, 0x9370DBu);
    EXPECT_EQ(form.lastUpdate.style.pixelSize, 14);
    EXPECT_FALSE(host.isVisible());
}

TEST_F(SettingsFormTest, FirstShowingPlacesItOverTheMainWindowAndShowsTheDefaults) {
    form.show();

    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(host.left(), 120);
    EXPECT_EQ(host.top(), 80);
    EXPECT_EQ(form.ServerSelected.text, "Cinderhold");
    EXPECT_EQ(form.lastUpdate.text, "unknown");
    EXPECT_EQ(form.Label1.text, start.string());
    EXPECT_EQ(form.pickedDirectory(), "");
}

TEST_F(SettingsFormTest, ShowingReadsTheSelectedServersStoredValuesAndTheLabelsAsTheyAreNow) {
    store.WriteString("Settings", "lastUpdate2", "2024.05.01 10:00:00");
    store.WriteString("Settings", "ClientDirectory2", "/games/second");
    form1.server = 2;
    form1.labels[1] = "Brightvale (new)";
    form.show();

    EXPECT_EQ(form.ServerSelected.text, "Brightvale (new)");
    EXPECT_EQ(form.lastUpdate.text, "2024.05.01 10:00:00");
    EXPECT_EQ(form.Label1.text, "/games/second");
}

TEST_F(SettingsFormTest, ApplyWithoutAPickStoresNothingKeepsTheDirectoryAndHides) {
    form.show();
    click(form.ApplyButton);

    EXPECT_FALSE(host.isVisible());
    EXPECT_EQ(stored("ClientDirectory3"), kAbsent);
    EXPECT_EQ(fs::current_path(), start);

    form.show();
    EXPECT_EQ(form.Label1.text, start.string());
}

TEST_F(SettingsFormTest, APickSurvivesCloseAndIsWhatApplyStoresLater) {
    const fs::path storedFolder = makeFolder(temp.path() / "stored");
    store.WriteString("Settings", "ClientDirectory3", storedFolder.string());
    form.show();
    pick(pickedFolder.string());
    EXPECT_EQ(form.Label1.text, pickedFolder.string());

    click(form.CloseIMG);
    EXPECT_FALSE(host.isVisible());
    EXPECT_EQ(stored("ClientDirectory3"), storedFolder.string());
    EXPECT_EQ(fs::current_path(), start);

    form.show();
    EXPECT_EQ(form.Label1.text, storedFolder.string());
    EXPECT_EQ(form.pickedDirectory(), pickedFolder.string());

    click(form.ApplyButton);
    EXPECT_EQ(stored("ClientDirectory3"), pickedFolder.string());
    EXPECT_EQ(fs::current_path(), pickedFolder);
    EXPECT_FALSE(host.isVisible());
}

TEST_F(SettingsFormTest, ACancelledChooserEmptiesThePickAndTheLabel) {
    form.show();
    pick(pickedFolder.string());
    pick(std::nullopt);

    EXPECT_EQ(form.pickedDirectory(), "");
    EXPECT_EQ(form.Label1.text, "");
    click(form.ApplyButton);
    EXPECT_EQ(stored("ClientDirectory3"), kAbsent);
    EXPECT_EQ(fs::current_path(), start);
}

TEST_F(SettingsFormTest, ApplyStoresThePickForTheSelectedServerAndEntersIt) {
    form1.server = 2;
    form.show();
    pick(pickedFolder.string());
    click(form.ApplyButton, MouseButton::Right);

    EXPECT_EQ(stored("ClientDirectory2"), pickedFolder.string());
    EXPECT_EQ(stored("ClientDirectory3"), kAbsent);
    EXPECT_EQ(fs::current_path(), pickedFolder);
    EXPECT_FALSE(host.isVisible());
}

TEST_F(SettingsFormTest, APickThatIsGoneIsStoredButTheDirectoryStays) {
    form.show();
    pick((temp.path() / "gone").string());
    click(form.ApplyButton);

    EXPECT_EQ(stored("ClientDirectory3"), (temp.path() / "gone").string());
    EXPECT_EQ(fs::current_path(), start);
    EXPECT_FALSE(host.isVisible());
}

TEST_F(SettingsFormTest, AServerOutsideOneToFourKeepsTheTextsAndApplyOnlyEntersThePick) {
    store.WriteString("Settings", "lastUpdate3", "2024.01.02 03:04:05");
    form.show();
    click(form.CloseIMG);
    form1.server = 7;
    form.show();

    EXPECT_EQ(form.ServerSelected.text, "");
    EXPECT_EQ(form.lastUpdate.text, "2024.01.02 03:04:05");
    EXPECT_EQ(form.Label1.text, start.string());

    pick(pickedFolder.string());
    click(form.ApplyButton);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(stored("ClientDirectory" + std::to_string(n)), kAbsent) << n;
    }
    EXPECT_EQ(fs::current_path(), pickedFolder);
    EXPECT_FALSE(host.isVisible());
}

TEST_F(SettingsFormTest, TheBrowseButtonAsksInTheLanguageOfTheMainWindow) {
    form.show();
    form1.language = 0;
    pick(pickedFolder.string());
    EXPECT_EQ(chooser.prompts, std::vector<std::string>{"Выберите каталог"});

    // No prompt for this language: no dialog, and the pick is emptied.
    form1.language = 2;
    click(form.DirButton);
    EXPECT_EQ(chooser.prompts.size(), 1u);
    EXPECT_EQ(form.pickedDirectory(), "");
    EXPECT_EQ(form.Label1.text, "");
}

TEST_F(SettingsFormTest, TitleCaptionsStampAndButtonNamesFollowTheLanguageAtEachShowing) {
    const auto words = [this] {
        return std::vector<std::string>{host.title,
                                        form.ServerCaption.text,
                                        form.LastUpdateCaption.text,
                                        form.LocationCaption.text,
                                        form.ApplyCaption.text,
                                        form.RateCaption.text,
                                        form.ProxyCaption.text,
                                        form.LogCaption.text,
                                        form.RateLabel.text,
                                        form.ProxyLabel.text,
                                        form.lastUpdate.text,
                                        form.DirButton.accessibleName(),
                                        form.ApplyButton.accessibleName(),
                                        form.CloseIMG.accessibleName()};
    };
    EXPECT_EQ(host.title, "Corvane settings");
    form1.language = 0;
    form.show();
    EXPECT_EQ(words(),
              (std::vector<std::string>{
                  "Настройки Corvane", "Сервер:", "Обновлено:", "Расположение игры:", "Изменить",
                  "Скорость:", "Прокси:", "Открыть папку журнала", "без ограничения", "системный",
                  "неизвестно", "Выбрать каталог", "Применить", "Закрыть"}));

    store.WriteString("Settings", "lastUpdate3", "12/18/26 14:03:00");
    form.CloseIMGClick();
    form.show();
    EXPECT_EQ(form.lastUpdate.text, "18.12.2026 14:03:00");

    form.CloseIMGClick();
    form1.language = 1;
    form.show();
    EXPECT_EQ(words(),
              (std::vector<std::string>{"Corvane settings",
                                        "Server:", "Last update:", "Game location:", "Change",
                                        "Speed cap:", "Proxy:", "Open log folder", "none", "system",
                                        "12/18/26 14:03:00", "Choose folder", "Apply", "Close"}));
}

TEST_F(SettingsFormTest, LeavingApplyDuringTheHoverFadeJumpsToFullThenFadesOut) {
    form.show();
    moveOnto(form.ApplyButton);
    clock.advance(0.1);
    form.scene.tick();
    EXPECT_NEAR(form.ApplyOnIMG.opacity, 1.0 / 3, 1e-9);

    moveOnto(form.Main_FORM);
    EXPECT_EQ(form.ApplyOnIMG.opacity, 1);
    clock.advance(0.15);
    form.scene.tick();
    EXPECT_NEAR(form.ApplyOnIMG.opacity, 0.5, 1e-9);
    clock.advance(0.16);
    form.scene.tick();
    EXPECT_EQ(form.ApplyOnIMG.opacity, 0);
    EXPECT_FALSE(form.scene.fading());
}

TEST_F(SettingsFormTest, PressAndHoverLooksFadeOnTheirEvents) {
    form.show();
    moveOnto(form.ApplyButton);
    form.scene.mouseDown(MouseButton::Middle, 300, 273);
    clock.advance(0.31);
    form.scene.tick();
    EXPECT_EQ(form.ApplyOnIMG.opacity, 1);
    EXPECT_EQ(form.ApplyPressIMG.opacity, 1);

    moveOnto(form.CloseIMG);
    moveOnto(form.DirButton);
    clock.advance(0.31);
    form.scene.tick();
    EXPECT_EQ(form.ApplyOnIMG.opacity, 0);
    EXPECT_EQ(form.ApplyPressIMG.opacity, 0);
    EXPECT_EQ(form.CloseIMG.opacity, 0);
    EXPECT_EQ(form.DirButton.opacity, 1);
}

TEST_F(SettingsFormTest, AStoredValueOfTheWrongTypeStillShowsTheWindow) {
    registry.createKey("Software\\TavikUpdater\\Settings");
    registry.setValue("Software\\TavikUpdater\\Settings", "lastUpdate3", RegValue::dword(5));
    form.show();

    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(form.ServerSelected.text, "Cinderhold");
    EXPECT_EQ(form.Label1.text, "");
}

TEST_F(SettingsFormTest, AStoreThatCannotBeWrittenEndsApplyBeforeItChangesAnything) {
    temp.write("blocked", "a file where the settings folder should be");
    Registry blockedRegistry{temp.path() / "blocked" / "user.reg"};
    ConfigStore blockedStore{blockedRegistry};
    form1.useStore(blockedStore);
    form.show();
    pick(pickedFolder.string());
    click(form.ApplyButton);

    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(fs::current_path(), start);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST_F(SettingsFormTest, TheNetworkRowsAskStoreAndShowTheCapAndTheProxy) {
    form1.language = 0;
    form.show();
    prompt.answers = {"1.5M", "socks5://127.0.0.1:1080"};
    click(form.RateButton);
    click(form.ProxyButton);
    EXPECT_EQ(stored("RateLimit"), "1572864");
    EXPECT_EQ(stored("Proxy"), "socks5://127.0.0.1:1080");
    EXPECT_EQ(form.RateLabel.text, "1.5 МБ/с");
    EXPECT_EQ(form.ProxyLabel.text, "socks5://127.0.0.1:1080");
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].title, "Скорость загрузки");
    EXPECT_EQ(prompt.shown[1].cancel, "Отмена");
    EXPECT_EQ(prompt.initials, (std::vector<std::string>{"0", ""}));

    // The next showing reads them back; the prompts start from the stored values.
    form.CloseIMGClick();
    form1.language = 1;
    form.show();
    EXPECT_EQ(form.RateLabel.text, "1.5 MB/s");
    EXPECT_EQ(form.ProxyLabel.text, "socks5://127.0.0.1:1080");
    prompt.answers = {std::nullopt, "512K"};
    click(form.RateButton);
    EXPECT_EQ(stored("RateLimit"), "1572864");
    click(form.RateButton);
    EXPECT_EQ(prompt.initials[2], "1536K");
    EXPECT_EQ(form.RateLabel.text, "512 KB/s");
    EXPECT_EQ(storedNetworkOptions(store).rateCap->bytesPerSecond(), 512u * 1024);
    EXPECT_EQ(storedNetworkOptions(store).proxy, "socks5://127.0.0.1:1080");
}

TEST_F(SettingsFormTest, ValuesThatCannotBeTakenLeaveTheStoredOnesAndSaySo) {
    form.show();
    storeProxy(store, "http://proxy.example:3128");
    prompt.answers = {"fast", "ftp://proxy.example", "http://player:secret@proxy.example:3128"};
    click(form.RateButton);
    EXPECT_EQ(form.RateLabel.text, "not valid, unchanged");
    click(form.ProxyButton);
    EXPECT_EQ(form.ProxyLabel.text, "not valid, unchanged");
    // A password would be kept in the store as plain text.
    click(form.ProxyButton);
    EXPECT_EQ(stored("RateLimit"), kAbsent);
    EXPECT_EQ(stored("Proxy"), "http://proxy.example:3128");

    // An empty answer goes back to the environment's proxy and 0 to no cap.
    prompt.answers = {"", "0"};
    click(form.ProxyButton);
    click(form.RateButton);
    EXPECT_EQ(form.ProxyLabel.text, "system");
    EXPECT_EQ(form.RateLabel.text, "none");
    const NetworkOptions options = storedNetworkOptions(store);
    EXPECT_EQ(options.proxy, "");
    EXPECT_EQ(options.rateCap, nullptr);
}

TEST_F(SettingsFormTest, TheLogButtonOpensTheLogsFolderThroughTheDesktop) {
    testkit::EnvGuard state("XDG_STATE_HOME", (temp.path() / "state").string());
    std::vector<std::string> opened;
    setShellOpenHandler([&opened](const std::string& target) {
        opened.push_back(target);
        return true;
    });
    form.show();
    click(form.LogButton);
    setShellOpenHandler({});
    EXPECT_EQ(opened, (std::vector<std::string>{(temp.path() / "state" / "corvane").string()}));
    EXPECT_TRUE(fs::is_directory(temp.path() / "state" / "corvane"));
    EXPECT_EQ(form.LogButton.accessibleName(), "Open log folder");
}

}  // namespace
}  // namespace corvane
