#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR (or builds the Debian package into a temporary
# folder, or builds and installs the source with other folders) and runs what was installed with
# the build and source trees out of reach.
#   installed_tree_test.sh host|package|folders BUILD_DIR SOURCE_DIR PROFILE_STORE_ID
#
# Everything happens in a mount namespace of its own (as root, or as the root of a user
# namespace otherwise): the build tree is seen through an overlay whose changes land in the
# temporary folder, every other mount is read-only, and for the runs the build and source
# trees are covered by empty file systems. So nothing can be written outside the temporary
# folder, and an installed program that still reached into the build tree fails here.
set -euo pipefail

mode=$1
build=$(cd "$2" && pwd -P)
source=$(cd "$3" && pwd -P)
store_id=$4
readonly kSkip=77

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# ---- Outside: a temporary folder and the namespace ----
if [ -z "${QV_INSTALL_TEST_TMP:-}" ]; then
  ns=(unshare --mount --propagation private)
  userns=0
  if [ "$(id -u)" -ne 0 ]; then
    ns=(unshare --map-root-user --mount --propagation private)
    userns=1
  fi
  if ! "${ns[@]}" true 2>/dev/null; then
    echo "SKIPPED: this machine gives no mount namespace (${ns[*]})" >&2
    exit $kSkip
  fi
  tmp=$(mktemp -d)
  xvfb=
  trap '[ -z "$xvfb" ] || kill "$xvfb"; rm -rf "$tmp"' EXIT
  chmod 755 "$tmp"  # the sample printer's agent runs as another user and reads its table here
  # An X server for a print dialog of the installed system, started out here: inside, /tmp is
  # read-only. It picks its own display.
  display=
  if [ "$mode" = host ] && [ -x /usr/bin/Xvfb ] && [ -x "$build/bin/print_dialog_tabs" ]; then
    /usr/bin/Xvfb -displayfd 5 -nolisten tcp -screen 0 1024x768x24 5>"$tmp/display" \
      >"$tmp/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
      [ ! -s "$tmp/display" ] || break
      sleep 0.1
    done
    [ -s "$tmp/display" ] || fail "Xvfb picked no display: $(cat "$tmp/xvfb.log")"
    display=:$(tr -dc 0-9 <"$tmp/display")
  fi
  status=0
  QV_INSTALL_TEST_TMP=$tmp QV_INSTALL_TEST_USERNS=$userns QV_INSTALL_TEST_DISPLAY=$display \
    "${ns[@]}" bash "$0" "$@" || status=$?
  exit $status
fi

# ---- Inside the namespace ----
tmp=$QV_INSTALL_TEST_TMP
root=$tmp/root
mkdir -p "$tmp/upper" "$tmp/work" "$tmp/home" "$tmp/tmp" "$root"
export HOME=$tmp/home TMPDIR=$tmp/tmp
unset LD_LIBRARY_PATH
cd "$tmp"

# The build tree through an overlay, the temporary folder writable, everything else read-only.
mount -t overlay overlay -o "lowerdir=$build,upperdir=$tmp/upper,workdir=$tmp/work" "$build"
mount --bind "$tmp" "$tmp"
findmnt -rn -o TARGET | while read -r target; do
  target=$(printf '%b' "$target")
  case $target in "$tmp" | "$build" | /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) continue ;; esac
  mount -o remount,bind,ro "$target" 2>/dev/null || true
done
if touch /qv-install-test-probe 2>/dev/null; then fail "the root file system is still writable"; fi

# Installs into $root with the prefix the package uses; the manifest must name only files there
# and the build tree must gain nothing but the manifest.
install_into_root() {
  DESTDIR=$root cmake --install "$build" --prefix /usr >"$tmp/install.log" ||
    fail "cmake --install failed: $(cat "$tmp/install.log")"
  # The manifest names the files by their place below the prefix: all of them must be in $root.
  local manifest=$tmp/upper/install_manifest.txt
  [ -s "$manifest" ] || fail "the install wrote no manifest"
  diff <(sed "s|^|.|" "$manifest" | sort) <(list_tree "$root") ||
    fail "the install manifest and the files below DESTDIR differ"
  local extra
  extra=$(cd "$tmp/upper" && find . -mindepth 1 ! -name install_manifest.txt)
  [ -z "$extra" ] || fail "the install changed the build tree: $extra"
}

# Files and links below a folder, one relative path a line, sorted.
list_tree() {
  (cd "$1" && find . \( -type f -o -type l \) | sort)
}

# Covers the build and source trees, and gives the user's home from the password database a
# fresh one holding the sample profile store; from here on only the temporary folder holds our
# files. The sample store comes from below the prefix given (default: $root/usr).
hide_trees() {
  local installed=${1:-$root/usr}
  umount "$build"
  mount -t tmpfs -o ro,size=4k tmpfs "$build"
  mount -t tmpfs -o ro,size=4k tmpfs "$source"
  [ ! -e "$build/bin/colorpane" ] || fail "the build tree is still reachable"
  local home
  home=$(getent passwd "$(id -u)" | cut -d: -f6)
  mount -t tmpfs -o size=1m tmpfs "$home"
  mkdir -p "$home/Library/Preferences"
  cp "$installed/share/colorpane/samples/profile-store.plist" \
    "$home/Library/Preferences/$store_id.profile.plist"
}

# Every ELF file below a folder finds every library it needs.
check_libraries_resolve() {
  local file
  while IFS= read -r -d '' file; do
    if head -c 4 "$file" | grep -q $'\x7fELF'; then
      if ldd "$file" | grep "not found"; then fail "$file misses libraries (above)"; fi
    fi
  done < <(find "$1" -type f -print0)
}

# Fails unless every run path of every ELF file below the folders names only folders relative to
# the file itself: an absolute one reaches outside the tree, an empty one is the current
# directory, from which the loader would take a library of the same name.
check_run_paths() {
  local file entry
  while IFS= read -r -d '' file; do
    head -c 4 "$file" | grep -q $'\x7fELF' || continue
    local paths
    paths=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
    [ -n "$paths" ] || continue
    IFS=: read -ra entries <<<"$paths:"
    for entry in "${entries[@]}"; do
      [[ $entry == '$ORIGIN' || $entry == '$ORIGIN/'* ]] ||
        fail "$file has the run path '$paths', with an entry not below \$ORIGIN"
    done
  done < <(find "$@" -type f -print0)
}

# Runs a program, expecting an exit value and texts in its standard output.
#   expect_run EXIT "TEXT1|TEXT2..." PROGRAM ARGS...
expect_run() {
  local expected=$1 texts=$2 status=0
  shift 2
  "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
  [ "$status" -eq "$expected" ] ||
    fail "$* exited $status, not $expected: $(cat "$tmp/err")"
  local text
  IFS='|' read -ra wanted <<<"$texts"
  for text in "${wanted[@]}"; do
    grep -qF -- "$text" "$tmp/out" || fail "$* printed no '$text': $(cat "$tmp/out")"
  done
}

# Puts what was installed below $root/usr/lib and $root/usr/share into the system's /usr/lib and
# /usr/share of this namespace (overlays: the system's files stay, ours are added), so that GTK,
# the session and CUPS meet the installed files where the package puts them.
install_into_system() {
  local dir
  for dir in lib share; do
    mount -t overlay overlay -o "lowerdir=$root/usr/$dir:/usr/$dir" "/usr/$dir" ||
      fail "no overlay of /usr/$dir"
  done
}

# Takes them out again, as removing the package does; the configuration files in $root/etc stay.
# (Lazily: umount itself runs on the libraries of the overlay it takes out.)
remove_from_system() {
  umount --lazy /usr/share
  umount --lazy /usr/lib
}

# GTK3_MODULES after the session's Xsession(5) snippet ran on the given one ("-" for none).
session_modules() {
  local before=$1
  # Xsession(5) sources its snippets into a shell with errexit set.
  env -i PATH=/usr/bin:/bin ${before:+$([ "$before" = - ] || echo "GTK3_MODULES=$before")} \
    sh -ec '. "$1"; printf "%s" "${GTK3_MODULES-(unset)}"' sh "$root/etc/X11/Xsession.d/90colorpane" \
    2>/dev/null || fail "the Xsession snippet failed on '$before'"
}

# The GTK module enabled for the session in each of its places, and disabled once removed.
check_session() {
  local multiarch module
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  module=/usr/lib/$multiarch/gtk-3.0/modules/libcolorpane.so
  [ -f "$module" ] || fail "the module is not in GTK's module folder: $module"
  grep -qx '\[GTK Module\]' /usr/lib/gnome-settings-daemon-3.0/gtk-modules/colorpane.desktop &&
    grep -qx 'X-GTK-Module-Name=colorpane' \
      /usr/lib/gnome-settings-daemon-3.0/gtk-modules/colorpane.desktop ||
    fail "GNOME's settings daemon gets no GTK module colorpane"

  # Xsession(5): added after what is there, once, and not for a name that only contains it.
  local row before after
  for row in "-|colorpane" "|colorpane" "gail:atk-bridge|gail:atk-bridge:colorpane" \
    "colorpane:other|colorpane:other" "a:colorpane:b|a:colorpane:b" \
    "colorpanes|colorpanes:colorpane"; do
    before=${row%%|*} after=${row#*|}
    [ "$(session_modules "$before")" = "$after" ] ||
      fail "Xsession on GTK3_MODULES '$before' gave '$(session_modules "$before")', not '$after'"
  done
  # systemd's user environment (where its generator is installed).
  local generator=/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator
  if [ -x "$generator" ]; then
    env -u GTK3_MODULES "$generator" | grep -qx 'GTK3_MODULES=colorpane' ||
      fail "environment.d gives no GTK3_MODULES=colorpane: $(env -u GTK3_MODULES "$generator")"
    GTK3_MODULES=gail:atk-bridge "$generator" | grep -qx 'GTK3_MODULES=gail:atk-bridge:colorpane' ||
      fail "environment.d drops the modules already named"
  fi

  # Removed: the module and the files below /usr go; the Xsession snippet stays until the purge
  # and adds nothing.
  remove_from_system
  [ ! -e "$module" ] || fail "the module is still there after the removal"
  [ "$(session_modules gail)" = gail ] && [ "$(session_modules -)" = "(unset)" ] ||
    fail "the Xsession snippet still adds the module after the removal"
  if [ -x "$generator" ]; then
    ! env -u GTK3_MODULES "$generator" | grep -q '^GTK3_MODULES=' ||
      fail "environment.d still names the module after the removal"
  fi
  install_into_system
}

# Below another prefix the session files name the module by its full path, which GTK loads as
# it is. The install into $other_root (prefix /opt/qv) is what a move to that prefix looks like.
other_root=$tmp/other-root
other_module=/opt/qv/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/gtk-3.0/modules/libcolorpane.so
check_other_prefix_session() {
  local module=$other_module
  [ -f "$other_root$module" ] || fail "no module below the other prefix: $other_root$module"
  grep -qF "GTK3_MODULES=\${GTK3_MODULES:+\$GTK3_MODULES:}$module" \
    "$other_root/opt/qv/lib/environment.d/90colorpane.conf" &&
    grep -qF "'$module'" "$other_root/opt/qv/etc/X11/Xsession.d/90colorpane" &&
    grep -qx "X-GTK-Module-Name=$module" \
      "$other_root/opt/qv/lib/gnome-settings-daemon-3.0/gtk-modules/colorpane.desktop" ||
    fail "the session files below /opt/qv do not name the module by its full path"
}

# Starts a private scheduler of the installed system (loopback, its own folders) and points CUPS
# clients at it. As root it runs its helpers as lp.
start_scheduler() {
  local cups=$tmp/cups port
  mkdir -p "$cups"/{root,spool/tmp,cache,state,log}
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$cups/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
LogLevel warn
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
  cat >"$cups/cups-files.conf" <<CONF
User lp
Group lp
SystemGroup root
ServerRoot $cups/root
ServerBin /usr/lib/cups
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
DataDir /usr/share/cups
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
Printcap $cups/printcap
FileDevice Yes
CONF
  /usr/sbin/cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" >"$cups/log/out" 2>&1 &
  cupsd=$!
  export CUPS_SERVER=127.0.0.1:$port CUPS_SERVERROOT=$cups/client
  mkdir -p "$CUPS_SERVERROOT"
  for _ in $(seq 150); do
    # (lpstat -r exits 0 either way: its text tells.)
    [ "$(LC_ALL=C lpstat -r 2>/dev/null)" != "scheduler is running" ] || break
    kill -0 "$cupsd" 2>/dev/null || fail "cupsd ended: $(cat "$cups/log/out" "$cups/log/error_log")"
    sleep 0.1
  done
  [ "$(LC_ALL=C lpstat -r 2>/dev/null)" = "scheduler is running" ] ||
    fail "cupsd does not answer: $(cat "$cups/log/out" "$cups/log/error_log")"
}

# The scheduler lists both models' PPDs as drivers, and makes a queue from one.
check_driver_listing() {
  lpinfo -m >"$tmp/drivers" 2>&1 || fail "lpinfo -m failed: $(cat "$tmp/drivers")"
  local model
  for model in Z881 Z551; do
    grep -qx "lsb/usr/colorpane/TarsenHolmvik$model.ppd TARSEN HOLMVIK $model PPD" "$tmp/drivers" ||
      fail "lpinfo -m lists no $model: $(grep -i tarsen "$tmp/drivers")"
  done
  # (lpadmin warns that drivers are deprecated: the message stays in its log.)
  lpadmin -p Z551 -E -v file:/dev/null -m lsb/usr/colorpane/TarsenHolmvikZ551.ppd \
    2>"$tmp/lpadmin.log" ||
    fail "lpadmin made no queue from the installed driver: $(cat "$tmp/cups/log/error_log")"
  lpoptions -p Z551 -l | grep -q '^QVBrightness/Brightness:' ||
    fail "the new queue has not the model's options: $(lpoptions -p Z551 -l)"
}

# A GTK 3 program's print dialog on that queue has the "Color Options" tab with the installed
# module named in GTK3_MODULES, and not without it.
check_print_dialog() {
  mkdir -p "$tmp/runtime" && chmod 700 "$tmp/runtime"
  # In a sanitizer build, the leaks that the GUI suites suppress (libraries under GTK), found by
  # full stacks.
  local gui=(env DISPLAY="$QV_INSTALL_TEST_DISPLAY" XDG_RUNTIME_DIR="$tmp/runtime"
    DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GDK_BACKEND=x11
    LSAN_OPTIONS="suppressions=$tmp/lsan.supp" ASAN_OPTIONS=fast_unwind_on_malloc=0)
  # By name from the system's module folder, and by its full path from another prefix (where
  # the session files name it so).
  local modules
  for modules in colorpane "$other_root$other_module"; do
    "${gui[@]}" GTK3_MODULES="$modules" "$tmp/print_dialog_tabs" Z551 "Color Options" \
      >"$tmp/tabs" 2>"$tmp/tabs.err" ||
      fail "no print dialog with the module $modules: $(cat "$tmp/tabs.err")"
    grep -qx "Color Options" "$tmp/tabs" ||
      fail "with $modules the dialog has no Color Options tab: $(cat "$tmp/tabs" "$tmp/tabs.err")"
    ! grep "^colorpane:" "$tmp/tabs.err" || fail "the module reported a failure (above)"
  done
  "${gui[@]}" GTK3_MODULES= "$tmp/print_dialog_tabs" Z551 >"$tmp/tabs" 2>"$tmp/tabs.err" ||
    fail "no print dialog without the module: $(cat "$tmp/tabs.err")"
  grep -qx "General" "$tmp/tabs" && ! grep -qx "Color Options" "$tmp/tabs" ||
    fail "without the module the dialog's tabs are: $(cat "$tmp/tabs")"
}

cupsd=
stop_scheduler() {
  if [ -n "$cupsd" ]; then
    kill "$cupsd" 2>/dev/null || true
    wait "$cupsd" 2>/dev/null || true
    cupsd=
  fi
}
trap stop_scheduler EXIT

case $mode in
  host)
    check_run_paths "$build/bin" "$build/lib" "$build/ColorOptions.plugin"
    install_into_root
    check_run_paths "$root/usr"
    list_tree "$build/ColorOptions.plugin" >"$tmp/bundle-built"
    gtk_module_built=0
    if [ -e "$build/lib/gtk-3.0/modules/libcolorpane.so" ]; then
      gtk_module_built=1
      DESTDIR=$other_root cmake --install "$build" --prefix /opt/qv >"$tmp/install.log" ||
        fail "cmake --install --prefix /opt/qv failed: $(cat "$tmp/install.log")"
      check_other_prefix_session
    fi
    if [ -n "$QV_INSTALL_TEST_DISPLAY" ]; then
      cp "$build/bin/print_dialog_tabs" "$source/tests/gui/lsan.supp" "$tmp/"
    fi
    cp "$source/scripts/sample-printer" "$tmp/sample-printer"
    hide_trees
    prefix=$root/usr
    host=$prefix/bin/colorpane
    samples=$prefix/share/colorpane/samples

    # The whole bundle as built, its shared objects included.
    list_tree "$prefix/lib/colorpane/ColorOptions.plugin" >"$tmp/bundle-installed"
    diff "$tmp/bundle-built" "$tmp/bundle-installed" || fail "the installed bundle differs"
    # Its property lists in the binary form the build compiles them to.
    for plist in Info.plist Resources/ColorOptions.nib Resources/ProfileSettings.nib \
      Resources/en.lproj/Localizable.strings; do
      [ "$(head -c 8 "$prefix/lib/colorpane/ColorOptions.plugin/Contents/$plist")" = bplist00 ] ||
        fail "the installed bundle's $plist is not a binary property list"
    done
    check_libraries_resolve "$root"
    [ -s "$prefix/share/man/man1/colorpane.1.gz" ] || fail "no manual page colorpane(1)"
    # The PPDs as a printer driver, and the GTK module where it is built. A scheduler runs its
    # helpers as lp, which a user namespace can't become.
    install_into_system
    if [ "$gtk_module_built" -eq 1 ]; then check_session; fi
    if [ "$QV_INSTALL_TEST_USERNS" -eq 1 ]; then
      echo "note: no driver listing: the scheduler can't run its helpers as lp in a user namespace"
    else
      start_scheduler
      check_driver_listing
      if [ "$gtk_module_built" -eq 1 ] && [ -n "$QV_INSTALL_TEST_DISPLAY" ]; then
        check_print_dialog
      fi
      stop_scheduler
      unset CUPS_SERVER CUPS_SERVERROOT
    fi
    remove_from_system
    if [ -e "$prefix/bin/colorpane-dialog" ]; then
      desktop-file-validate "$prefix/share/applications/colorpane-dialog.desktop" ||
        fail "the desktop entry is not valid"
      [ -s "$prefix/share/icons/hicolor/scalable/apps/colorpane-dialog.svg" ] || fail "no icon"
      [ -s "$prefix/share/man/man1/colorpane-dialog.1.gz" ] ||
        fail "no manual page colorpane-dialog(1)"
      # Without a display it still starts: its libraries load from the installed layout.
      expect_run 0 "colorpane-dialog 1." "$prefix/bin/colorpane-dialog" --version
    fi

    # The default printer and the bundle come from the installed layout; --bundle still rules.
    expect_run 0 "Color Options|Economy Mode|Model Type" "$host"
    expect_run 0 '"modelType": "TARSEN HOLMVIK Z551 PPD"|"title": "Economy Mode"' \
      "$host" --ppd "$samples/TarsenHolmvikZ551.ppd" --json
    expect_run 0 "colorpane 1." "$host" --version
    expect_run 0 '"OFFVIVID.ICC"|"MYRGB.ICC"' "$host" profiles --json
    expect_run 1 "" "$host" --bundle "$tmp/no-such-bundle"
    grep -qF "$tmp/no-such-bundle" "$tmp/err" || fail "no message names the missing bundle"

    # The whole flow from the installed files: the sample printer serves the installed device
    # table, the bundle loads its query object, the store is the installed sample.
    if [ "$QV_INSTALL_TEST_USERNS" -eq 1 ]; then
      echo "note: no device query: the agent can't change to its own user in a user namespace"
    else
      trap 'stop_scheduler; bash "$tmp/sample-printer" stop "$tmp/agent"' EXIT
      eval "$(bash "$tmp/sample-printer" start "$tmp/agent" "$samples/snmpsim")"
      expect_run 0 '"walkExit": 0|"read": 0|"PHOTOSRG.ICC"|"MYRGB.ICC"' \
        "$host" --device-uri "$DEVICE_URI" --json
    fi
    ;;

  package)
    install_into_root
    "$source/scripts/package" "$build" "$tmp/package" >"$tmp/package.log" 2>&1 ||
      fail "scripts/package failed: $(cat "$tmp/package.log")"
    hide_trees
    debs=("$tmp"/package/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package: ${debs[*]}"
    deb=${debs[0]}

    # The package holds exactly the installed layout, and its programs run from it.
    dpkg-deb -x "$deb" "$tmp/unpacked"
    diff <(list_tree "$root") <(list_tree "$tmp/unpacked") || fail "package and install differ"
    check_libraries_resolve "$tmp/unpacked"
    expect_run 0 "Color Options|Economy Mode" "$tmp/unpacked/usr/bin/colorpane"

    # Every file below /etc is a configuration file, and nothing else is: the rest goes when
    # the package is removed.
    dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null | sort >"$tmp/conffiles" || true
    diff <(cd "$tmp/unpacked" && find etc -type f 2>/dev/null | sed 's|^|/|' | sort) "$tmp/conffiles" ||
      fail "the package's configuration files are not its files below /etc"

    # Its dependencies come from the libraries linked.
    depends=$(dpkg-deb -f "$deb" Depends)
    wanted=(libcups2 libsnmp libplist libc6)
    if [ -e "$root/usr/bin/colorpane-dialog" ]; then wanted+=(libgtk-3-0); fi
    for library in "${wanted[@]}"; do
      [[ $depends == *"$library"* ]] || fail "Depends names no $library: $depends"
    done
    ;;

  folders)
    # Another build folder, prefix and private library folder, this one shorter than the
    # default: the installed run paths take the place of the built ones, and must fit there.
    other=$tmp/other-build
    cmake -S "$source" -B "$other" -DQV_INSTALL_PKGLIBDIR=lib/qv -DQV_GUI=OFF >"$tmp/build.log" ||
      fail "configuring failed: $(cat "$tmp/build.log")"
    cmake --build "$other" -j 4 --target colorpane ColorOptions ColorOptionsQuery \
      ColorOptionsResources gzipped_colorpane.1 gzipped_changelog >"$tmp/build.log" 2>&1 ||
      fail "building failed: $(tail -20 "$tmp/build.log")"
    DESTDIR=$root cmake --install "$other" --prefix /opt/qv --strip >"$tmp/install.log" 2>&1 ||
      fail "cmake --install failed: $(cat "$tmp/install.log")"
    check_run_paths "$root/opt/qv"
    for object in "$root/opt/qv/lib/qv/ColorOptions.plugin/Contents/Linux/"*.so; do
      ! readelf -S "$object" | grep -q '\.symtab' || fail "$object was installed unstripped"
    done
    rm -rf "$other"
    hide_trees "$root/opt/qv"
    check_libraries_resolve "$root"
    expect_run 0 "Color Options|Economy Mode|Model Type" "$root/opt/qv/bin/colorpane"
    ;;

  *)
    fail "unknown mode $mode"
    ;;
esac
echo "ok: $mode"
