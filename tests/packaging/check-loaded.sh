#!/usr/bin/env bash
# Usage: check-loaded.sh NIMBARA_EXECUTABLE WAYLAND_MODULE "MANUAL DEPENDS"
#
# What the widget loads, run as a user runs it: on X11 (the X display the test is given) and on
# Wayland (a headless sway of its own), every shared object it has mapped once it shows, read from
# /proc/PID/maps: Qt's plugins that it dlopens included.
# - On X11 it maps no Wayland library, also where WAYLAND_DISPLAY names no compositor it can use.
# - The nimbara package's Depends are complete: every object of either run belongs to a package in
#   the dependency closure of the Depends the package declares (the hand-written ones given here
#   and those dpkg-shlibdeps finds for the executable and the module, as CPack asks it), so that an
#   install on a bare Debian system brings everything the program loads.
set -euo pipefail
exe=$1
module=$2
manual=$3
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] || fail "the test needs an X display"
for tool in sway dpkg-shlibdeps apt-cache dpkg-query setpriv; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

work=$(mktemp -d)
sway_pid=
cleanup() {
  [ -z "$sway_pid" ] || kill "$sway_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home/config/Nimbara"
printf '[General]\ninitialized=true\npositionSource=fixed:51.5074,-0.1278\n' >"$work/home/config/Nimbara/Nimbara.conf"

# Starts the widget with the environment given, waits (bounded) until it has shown and asked for the
# weather, and writes the shared objects it maps to $work/$1.maps.
traced_run() {
  local name=$1
  shift
  env -u QT_QPA_PLATFORM -u NIMBARA_PLATFORM "$@" HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
    "$exe" 2>"$work/$name.log" &
  local pid=$!
  for _ in $(seq 200); do
    grep -q "got new location" "$work/$name.log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null || { cat "$work/$name.log" >&2; fail "the widget ended on $name"; }
  awk '$6 ~ /^\// {print $6}' "/proc/$pid/maps" | sort -u >"$work/$name.maps"
  kill "$pid"
  wait "$pid" || true
}

# X11, in a plain X session and in one whose compositor cannot be used.
traced_run x11 -u WAYLAND_DISPLAY
traced_run x11-nowhere WAYLAND_DISPLAY=nimbara-no-such-compositor
for run in x11 x11-nowhere; do
  if grep -E 'libwayland|nimbara-wayland' "$work/$run.maps"; then
    fail "the X11 path ($run) maps Wayland's libraries"
  fi
done

# Wayland: sway headless, as nobody where this runs as root (sway refuses root).
runtime=$work/run
mkdir -m 0700 "$runtime"
printf 'output HEADLESS-1 resolution 1280x800\nxwayland disable\n' >"$work/sway.conf"
chmod 0755 "$work"
chmod 0644 "$work/sway.conf"
sway_command=(env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman
  WLR_LIBINPUT_NO_DEVICES=1 HOME="$work" sway -c "$work/sway.conf")
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$runtime"
  sway_command=(setpriv --reuid=65534 --regid=65534 --clear-groups "${sway_command[@]}")
fi
"${sway_command[@]}" >"$work/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 100); do
  [ -S "$runtime/wayland-1" ] && break
  sleep 0.1
done
[ -S "$runtime/wayland-1" ] || { cat "$work/sway.log" >&2; fail "sway did not start"; }
traced_run wayland -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1
grep -q 'nimbara-wayland.so' "$work/wayland.maps" || fail "the Wayland path did not load the Wayland module"
grep -q 'libqwayland-generic.so' "$work/wayland.maps" || fail "the Wayland path did not load Qt's Wayland plugin"

# The Depends the package declares: the hand-written ones and dpkg-shlibdeps' (it wants a package
# directory to run in).
mkdir -p "$work/package/debian"
printf 'Source: nimbara\n\nPackage: nimbara\nArchitecture: any\n' >"$work/package/debian/control"
shlibs=$(cd "$work/package" && dpkg-shlibdeps -O "$exe" "$module" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
declared=$(printf '%s, %s' "$manual" "$shlibs" | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g' | grep -v '^$' | sort -u)
echo "declared: $(echo $declared)"
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
  --no-enhances $declared | grep -v '^ ' | sed 's/:.*//' | sort -u)

# Which package holds each object, asked of dpkg once; with /usr merged it may know a library by its
# /lib name.
objects=$(cat "$work"/*.maps | sort -u | grep -v -e "^$exe\$" -e "^$module\$" -e '^/usr/lib/locale/' -e '^/usr/share/' \
  -e '^/memfd:' -e '^/dev/' -e '^/tmp/' -e '^/var/cache/' || true)
names=$(for object in $objects; do
  path=$(readlink -f "$object")
  printf '%s\n%s\n%s\n%s\n' "$object" "$path" "${object#/usr}" "${path#/usr}"
done | sort -u)
owners=$(dpkg-query -S $names 2>/dev/null || true)
missing=0
for object in $objects; do
  path=$(readlink -f "$object")
  package=$(awk -F': ' -v a="$object" -v b="$path" -v c="${object#/usr}" -v d="${path#/usr}" \
    '$2 == a || $2 == b || $2 == c || $2 == d {print $1; exit}' <<<"$owners")
  package=${package%%:*}
  package=${package%%,*}
  if [ -z "$package" ]; then
    echo "  $object: no package (not checked)"
    continue
  fi
  if ! grep -qx "$package" <<<"$closure"; then
    echo "MISSING: $object belongs to $package, which the Depends do not bring" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] || fail "the nimbara package's Depends are incomplete"
echo "every object the widget maps on X11 and on Wayland comes with the package's Depends"
