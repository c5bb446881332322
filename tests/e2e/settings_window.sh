#!/usr/bin/env bash
# The settings window in the real launcher: the settings button shows it over the main window,
# dimmed, with the selected server's name and last update; it takes the clicks that fall inside
# it; the close icon hides it and the main window is bright again. With Russian chosen its title,
# captions and stamp are Russian.
#   tests/e2e/settings_window.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_start_display
e2e_start_demo_host
e2e_start_launcher "$E2E_LAUNCHER" "$E2E_TMP/client"

shot="$E2E_TMP/settings.png"
keep_shot() {
  cp "$shot" "$E2E_BUILD/e2e-settings-window.png"
  e2e_fail "$* (see e2e-settings-window.png)"
}

settings_title="Corvane settings"
settings_shown() { xdotool search --onlyvisible --name "^$settings_title\$"; }
settings_hidden() { ! settings_shown; }

# Crimson text on the dark panel: its red channel is what stands out. The text fills its label's
# height, so the crop keeps a margin around the label for the reader.
#   read_crimson X Y W H [LANG]
read_crimson() {
  local x="$(($1 - 3))" y="$(($2 - 3))" w="$(($3 + 6))" h="$(($4 + 6))" crop="$E2E_TMP/crop-$RANDOM.png"
  convert "$shot" -crop "${w}x${h}+$((E2E_WINDOW_X + x))+$((E2E_WINDOW_Y + y))" +repage \
    -channel R -separate +channel -resize 400% -negate -threshold 50% "$crop"
  tesseract "$crop" - --psm 7 -l "${5:-eng}" 2>/dev/null | tr -d '\f' | head -n 1
}

# Black at alpha 128 lies over the main window: each channel at most about half of what it was
# (with no compositing manager on the display the translucent layer shows plain black).
dimmed() {
  local before after i
  IFS=, read -ra before <<<"$1"
  IFS=, read -ra after <<<"$2"
  for i in 0 1 2; do
    [ $((2 * after[i])) -le $((before[i] + 4)) ] || return 1
  done
  [ "$1" != "$2" ]
}

open_settings() {
  e2e_click 615 21
  e2e_wait_for 10 settings_shown || keep_shot "the settings button did not show the settings window"
  sleep 0.5
  e2e_screenshot "$shot"
}

# The startup has named the servers once server 3's name is drawn.
server_names_read() {
  e2e_screenshot "$shot"
  [ "$(e2e_read_text "$shot" 250 10 100 20)" = "Cinderhold" ]
}
e2e_wait_for 40 server_names_read || keep_shot "the server names did not show"
bar_before="$(e2e_pixel "$shot" 30 430)"

open_settings
[ "$(read_crimson 252 153 120 17)" = "Cinderhold" ] || keep_shot "the server label does not show Cinderhold"
[ "$(read_crimson 288 182 153 17)" = "unknown" ] || keep_shot "the last update label does not show unknown"
[ "$(e2e_read_text "$shot" 196 221 259 18)" = "Game location:" ] ||
  keep_shot "the folder caption does not read Game location:"
[ "$(e2e_read_text "$shot" 196 305 98 18)" = "Speed cap:" ] ||
  keep_shot "the speed cap's caption does not read Speed cap:"
[ "$(e2e_pixel "$shot" 180 300)" = "20,12,51" ] || keep_shot "the settings panel is not drawn at 174,121"
bar_shown="$(e2e_pixel "$shot" 30 430)"
dimmed "$bar_before" "$bar_shown" || keep_shot "the main window is not dimmed: $bar_before, then $bar_shown"
cp "$shot" "$E2E_BUILD/e2e-settings-window.png"

# A click on server 1's button while the settings window covers it does not reach it.
e2e_click 60 20
sleep 0.5
e2e_click 508 138
e2e_wait_for 10 settings_hidden || keep_shot "the close icon did not hide the settings window"
sleep 0.5
e2e_screenshot "$shot"
[ "$(e2e_pixel "$shot" 30 430)" = "$bar_before" ] || keep_shot "the main window stayed dimmed"

open_settings
[ "$(read_crimson 252 153 120 17)" = "Cinderhold" ] ||
  keep_shot "a click on the settings window reached the server button below it"

# Russian chosen on the main window: the next showing speaks it.
e2e_click 508 138
e2e_wait_for 10 settings_hidden || keep_shot "the close icon did not hide the settings window"
e2e_click 585 20
sleep 0.5
settings_title="Настройки Corvane"
open_settings
cp "$shot" "$E2E_BUILD/e2e-settings-window-ru.png"
[ "$(e2e_read_text "$shot" 196 221 259 18 rus)" = "Расположение игры:" ] ||
  keep_shot "the folder caption is not Russian: $(e2e_read_text "$shot" 196 221 259 18 rus)"
[ "$(read_crimson 288 182 153 17 rus)" = "неизвестно" ] ||
  keep_shot "the last update label is not Russian: $(read_crimson 288 182 153 17 rus)"
echo "1 passed, 0 failed"
