#!/usr/bin/env bash
# Sourced by ./run: what a window and a stored credential need when this
# machine gives none of it (a server, a fresh machine, a wall screen without a
# desktop session). Every helper records what it started in DESKTOP_PIDS, and
# desktop_stop ends them.
DESKTOP_PIDS=()

desktop_stop() {
  local pid
  for pid in "${DESKTOP_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  DESKTOP_PIDS=()
}

wm_running() {
  local id
  id="$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o '0x[0-9a-fA-F]*')" || return 1
  [ -n "$id" ] && xprop -id "$id" _NET_WM_NAME >/dev/null 2>&1
}

# start_virtual_display: a 1920×1080 Xvfb on a free display number, with a
# window manager, so that maximize and full screen behave as on a desktop.
start_virtual_display() {
  local fifo dir display
  dir="$(mktemp -d)"
  fifo="$dir/display"
  mkfifo "$fifo"
  # -displayfd: Xvfb picks a free number and writes it once it accepts clients.
  Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp 9>"$fifo" >/dev/null 2>&1 &
  DESKTOP_PIDS+=($!)
  read -r -t 30 display <"$fifo" || { rm -rf "$dir"; echo "run: the virtual display did not start" >&2; return 1; }
  rm -rf "$dir"
  export DISPLAY=":$display"
  openbox --sm-disable >/dev/null 2>&1 &
  DESKTOP_PIDS+=($!)
  local _
  for _ in $(seq 1 100); do wm_running && return 0; sleep 0.1; done
  echo "run: the window manager did not start; the window stays as the engine places it" >&2
}

# True when a Secret Service answers on the session bus and its default
# collection is unlocked, so that storing a credential cannot wait on a prompt.
secret_service_usable() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || return 1
  timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' || return 1
  timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.secrets \
    /org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get \
    string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | grep -q 'boolean false'
}

# start_private_keyring DIR: a session bus of our own with gnome-keyring on
# it, whose keyring lives in DIR/keyring and is unlocked with the password in
# DIR/keyring.password (made at the first start, readable by this user only).
# A convenience for demos on machines without a desktop session: a real wall
# screen logs in automatically to a session whose keyring is unlocked.
start_private_keyring() {
  local dir="$1"
  mkdir -p "$dir/keyring" "$dir/keyring-run"
  chmod 700 "$dir/keyring" "$dir/keyring-run"
  if [ ! -s "$dir/keyring.password" ]; then
    (umask 077 && head -c 32 /dev/urandom | base64 | tr -d '\n' >"$dir/keyring.password")
  fi
  chmod 600 "$dir/keyring.password"
  local address="$dir/keyring-run/bus.address"
  rm -f "$address"
  # In the foreground (for this script) so that the pid to stop is its own.
  dbus-daemon --session --nofork --print-address=9 9>"$address" >/dev/null 2>&1 &
  DESKTOP_PIDS+=($!)
  local _
  for _ in $(seq 1 50); do [ -s "$address" ] && break; sleep 0.1; done
  [ -s "$address" ] || { echo "run: could not start a session bus" >&2; return 1; }
  DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$address")"
  export DBUS_SESSION_BUS_ADDRESS
  # The daemon keeps its keyrings under XDG_DATA_HOME and its sockets under
  # XDG_RUNTIME_DIR; both point into DIR so that no desktop keyring is touched.
  XDG_DATA_HOME="$dir/keyring" XDG_RUNTIME_DIR="$dir/keyring-run" \
    gnome-keyring-daemon --foreground --unlock --components=secrets <"$dir/keyring.password" >/dev/null 2>&1 &
  DESKTOP_PIDS+=($!)
  for _ in $(seq 1 50); do secret_service_usable && return 0; sleep 0.1; done
  echo "run: the private keyring did not unlock; delete $dir/keyring to start a new one" >&2
  return 1
}
