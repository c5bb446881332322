# Helpers for end-to-end tests: a virtual display, the demo distribution host, the launcher in
# a client folder of its own, clicks and screenshots. Sourced by the tests/e2e/*.sh scripts;
# everything they start is stopped by e2e_cleanup (installed as an EXIT trap by e2e_init).

e2e_init() {
  E2E_SOURCE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  E2E_BUILD="$(cd "$1" && pwd)"
  E2E_TMP="$(mktemp -d /tmp/corvane-e2e.XXXXXX)"
  E2E_PIDS=()
  export HOME="$E2E_TMP/home"
  export XDG_CONFIG_HOME="$HOME/.config"
  export XDG_RUNTIME_DIR="$E2E_TMP/run"
  unset USERPROFILE
  mkdir -p "$HOME" "$E2E_TMP/bin"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
  # The launcher under test, under the launcher's own program name (its window class).
  E2E_LAUNCHER="$E2E_TMP/bin/corvane"
  ln -s "$E2E_BUILD/corvane-e2e" "$E2E_LAUNCHER"
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  local pid
  for pid in "${E2E_PIDS[@]}"; do
    e2e_kill_ours "$pid"
  done
  [ -z "${E2E_HOST_RUNTIME:-}" ] || "$E2E_SOURCE/scripts/host" stop "$E2E_HOST_RUNTIME"
  if [ -n "${E2E_KEEP:-}" ]; then
    echo "e2e: kept $E2E_TMP"
  else
    rm -rf "$E2E_TMP"
  fi
}

# Ends PID when it is still one of this test's processes: every process a test starts runs with
# its HOME below the test's own folder. A PID of ours that ended long ago may since have been
# given to another program (PIDs wrap around within minutes on a busy machine), another test's
# display server among them.
e2e_kill_ours() {
  tr '\0' '\n' 2>/dev/null <"/proc/$1/environ" | grep -q "^HOME=$E2E_TMP/" &&
    kill "$1" 2>/dev/null || true
}

e2e_fail() {
  echo "FAILED: $*" >&2
  [ -z "${E2E_HOST_RUNTIME:-}" ] || tail -n 20 "$E2E_HOST_RUNTIME/error.log" >&2 || true
  exit 1
}

# Bounded wait for a condition: e2e_wait_for SECONDS command...
e2e_wait_for() {
  local seconds="$1"
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# Waits for a visible window with the exact title and prints its id: e2e_find_window SECONDS TITLE.
# Polls instead of `xdotool search --sync`, which dies on an X error when a window it looks at
# vanishes in between (the web view makes and drops windows while the launcher starts).
e2e_find_window() {
  local deadline=$((SECONDS + $1)) title="$2" found
  while true; do
    found="$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)" || true
    [ -z "$found" ] || { echo "$found"; return 0; }
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# A display of this test's own. Two tests may pick the same free number at once: Xvfb's lock
# file, which the file system holds for every network namespace, lets one of them have it, and
# the other ends and tries the next number.
e2e_start_display() {
  local n pid
  for n in $(seq 140 199); do
    [ ! -e "/tmp/.X$n-lock" ] || continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    pid=$!
    if e2e_display_ours "$n" "$pid"; then
      E2E_PIDS+=($pid)
      export DISPLAY=":$n"
      return 0
    fi
    e2e_kill_ours "$pid"
  done
  e2e_fail "Xvfb found no free display"
}

# Waits up to 10 s until the Xvfb PID holds display N and answers on it; false as soon as it
# has ended.
e2e_display_ours() {
  local n="$1" pid="$2" deadline=$((SECONDS + 10))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    if [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock")" = "$pid" ] &&
      DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# True when something on this machine answers on the loopback port.
e2e_port_taken() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The demo host's content, built with the project's publishing tool and signed with the key
# that the keyed test launchers trust (E2E_KEY), published as VERSION (1.1 by default) and
# served on PORT, with https on the port after it. Without a PORT (which only a test in a
# private network gives) a free port of this machine is taken. E2E_PORT is the port and
# CORVANE_E2E_HOST names the host to the end-to-end launchers (E2E_LAUNCHER and the
# corvane-e2e-* builds). Free ports are looked for below the kernel's range for outgoing
# connections, which could otherwise take one between the look and nginx's start.
e2e_start_demo_host() {
  local version="${1:-1.1}" port="${2:-}" attempt
  E2E_KEY="$E2E_BUILD/e2e-selfupdate-publisher.pem"
  E2E_WWW="$E2E_TMP/www"
  E2E_HOST_RUNTIME="$E2E_TMP/host"
  E2E_CLIENTS="$E2E_TMP/published-clients"
  CORVANE_DEMO_KEY="$E2E_KEY" "$E2E_SOURCE/deploy/demo/make-content" \
    "$E2E_BUILD/corvane-publish" "$E2E_WWW" "$version" "$E2E_CLIENTS" >/dev/null
  for attempt in $(seq 1 20); do
    E2E_PORT="${port:-$((20000 + RANDOM % 12000))}"
    if [ -z "$port" ] && { e2e_port_taken "$E2E_PORT" || e2e_port_taken $((E2E_PORT + 1)); }; then
      continue
    fi
    if "$E2E_SOURCE/scripts/host" start "$E2E_WWW" "$E2E_PORT" "$E2E_HOST_RUNTIME" \
      2>>"$E2E_TMP/host-start.log"; then
      export CORVANE_E2E_HOST="http://127.0.0.1:$E2E_PORT/"
      return 0
    fi
    [ -z "$port" ] || break
  done
  e2e_fail "nginx did not start: $(tail -n 3 "$E2E_TMP/host-start.log")"
}

# Runs the calling script again in a network namespace of its own, with only a loopback
# interface: for the tests whose host must have the port that the build's own launcher is made
# for (scripts/run's demo port), which may be taken on the machine. Needs root, as CI has;
# otherwise the test is skipped (exit 77). Call first, with the script's arguments, before
# e2e_init.
e2e_private_network() {
  if [ -z "${E2E_PRIVATE_NETWORK:-}" ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "skipped: a network namespace of its own needs root"
      exit 77
    fi
    E2E_PRIVATE_NETWORK=1 exec unshare --net -- bash "$0" "$@"
  fi
  ip link set lo up || e2e_fail "the private network's loopback did not come up"
}

# Starts a launcher binary in a client folder and waits for its window. Sets E2E_WINDOW and
# E2E_WINDOW_X/E2E_WINDOW_Y (the window's top left on the screen).
e2e_start_launcher() {
  local binary="$1" client="$2"
  mkdir -p "$client"
  (cd "$client" && exec "$binary") >"$E2E_TMP/launcher.log" 2>&1 &
  E2E_LAUNCHER_PID=$!
  E2E_PIDS+=($E2E_LAUNCHER_PID)
  E2E_WINDOW="$(e2e_find_window 30 Corvane)" ||
    e2e_fail "the launcher's window did not appear on $DISPLAY; log: $(cat "$E2E_TMP/launcher.log")" \
      "$(grep -s 'window system' "$HOME/.local/state/corvane/corvane.log")"
  e2e_window_position
}

e2e_window_position() {
  eval "$(xdotool getwindowgeometry --shell "$E2E_WINDOW")"
  E2E_WINDOW_X="$X"
  E2E_WINDOW_Y="$Y"
}

# Clicks at a point in window coordinates.
e2e_click() {
  e2e_window_position
  xdotool mousemove $((E2E_WINDOW_X + $1)) $((E2E_WINDOW_Y + $2)) sleep 0.1 click 1
}

e2e_screenshot() {
  import -window root "$1"
}

# The colour of one pixel of a screenshot in window coordinates, as "r,g,b" in 0..255.
e2e_pixel() {
  convert "$1" -crop "1x1+$((E2E_WINDOW_X + $2))+$((E2E_WINDOW_Y + $3))" -depth 8 txt:- |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}

# Reads the text in a rectangle of a screenshot (window coordinates x y w h), in tesseract's
# language LANG (eng unless given).
#   e2e_read_text SHOT X Y W H [LANG]
e2e_read_text() {
  local shot="$1" x="$2" y="$3" w="$4" h="$5" crop="$E2E_TMP/crop-$RANDOM.png"
  convert "$shot" -crop "${w}x${h}+$((E2E_WINDOW_X + x))+$((E2E_WINDOW_Y + y))" +repage \
    -colorspace Gray -resize 400% -negate -threshold 60% "$crop"
  tesseract "$crop" - --psm 7 -l "${6:-eng}" 2>/dev/null | tr -d '\f' | head -n 1
}

# Waits up to SECONDS until the status line reads the run's or the check's error text; otherwise
# keeps the last screenshot as BUILD/NAME.png and fails with WHAT.
e2e_wait_for_error_text() {
  local seconds="$1" name="$2" what="$3" shot="$E2E_TMP/$2.png"
  e2e_status_shows_error() {
    e2e_screenshot "$shot"
    e2e_read_text "$shot" 24 392 393 17 | grep -qi 'error occurred'
  }
  e2e_wait_for "$seconds" e2e_status_shows_error || {
    cp "$shot" "$E2E_BUILD/$name.png"
    e2e_fail "$what (see $name.png)"
  }
}

# A new player's journey with server 3's client published from RELEASE: an empty client folder
# E2E_TMP/client, START brings the client by a patch run, and START again starts the game
# client, which must leave the file RECORD within SECONDS.
e2e_journey() {
  local release="$1" record="$2" seconds="$3"
  rm -rf "$E2E_WWW/patchlist_3"
  "$E2E_BUILD/corvane-publish" "$release" "$E2E_WWW/patchlist_3" --critical system/ravel.exe \
    --critical data/realm.txt >/dev/null 2>&1
  E2E_CLIENT="$E2E_TMP/client"
  e2e_start_launcher "$E2E_LAUNCHER" "$E2E_CLIENT"
  e2e_wait_for 20 grep -q 'GET /Version.txt' "$E2E_HOST_RUNTIME/access.log" ||
    e2e_fail "the launcher never asked for Version.txt"
  sleep 1

  # START with no client: a patch run brings it.
  e2e_click 600 410
  e2e_client_updated() {
    cmp -s "$release/system/ravel.exe" "$E2E_CLIENT/system/ravel.exe" &&
      cmp -s "$release/data/realm.txt" "$E2E_CLIENT/data/realm.txt" &&
      [ -z "$(find "$E2E_CLIENT" -name '*.zip' -o -name '*;*')" ]
  }
  e2e_wait_for 60 e2e_client_updated || {
    e2e_screenshot "$E2E_BUILD/e2e-journey.png"
    e2e_fail "START did not bring the client (see e2e-journey.png)"
  }
  [ ! -e "$record" ] || e2e_fail "the game started before it was there"
  sleep 2  # the run's last hand-offs open the buttons again

  # START again: the game client really runs.
  e2e_click 600 410
  e2e_wait_for "$seconds" test -s "$record" || {
    e2e_screenshot "$E2E_BUILD/e2e-journey.png"
    e2e_fail "the game client did not start (see e2e-journey.png); log: $(cat "$HOME/.local/state/corvane/corvane.log" 2>/dev/null)"
  }
}

# Reads the white text drawn over a progress bar (window coordinates x y, 393x17 as the status
# and speed lines) from a screenshot of the window alone: only the green channel, which the
# bar's purple lacks.
e2e_read_bar_text() {
  local shot="$1" x="$2" y="$3" crop="$E2E_TMP/crop-$RANDOM.png"
  convert "$shot" -crop "393x17+$x+$y" +repage -channel G -separate +channel -filter Lanczos \
    -resize 300% -threshold 50% -negate -bordercolor white -border 20 "$crop"
  tesseract "$crop" - --psm 7 2>/dev/null | tr -d '\f' | head -n 1
}
