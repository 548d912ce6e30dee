#!/usr/bin/env bash
# Takes a picture of each window of the desktop application (main window, its progress,
# preferences, log viewer, results with their chart, about window) into docs/ and docs/2x/,
# running it on a virtual X server under a window manager (openbox), with a private home
# folder and a small sample collection; each picture is taken from the screen, frame and
# all, and the script fails when a window does not lie whole within the screen. Run after
# building (build/vellicor-gui).
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build/vellicor-gui}
out=docs
[ -x "$app" ] || { echo "screenshots: $app not built" >&2; exit 2; }
for tool in xvfb-run openbox xprop; do
    command -v $tool >/dev/null ||
        { echo "screenshots: $tool missing (scripts/setup.sh --tests installs it)" >&2; exit 2; }
done

work=$(mktemp -d -t vellicor-screenshots-XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME/vellicor" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# A few small files, some of them with something to report.
music="$HOME/Music"
mkdir -p "$music/Albums/First" "$music/Albums/Second" "$music/Singles"
printf 'ID3\003\000\000\000\000\000\020garbage-garbage' > "$music/Albums/First/01 Opening.m4a"
printf '\000\000\000\010free\000\000\000\010moov' > "$music/Albums/First/02 Theme.mp4"
head -c 4096 /dev/zero > "$music/Albums/Second/01 Intro.flac"
head -c 2048 /dev/zero > "$music/Albums/Second/02 Outro.wav"
printf 'OggS' > "$music/Singles/Single.ogg"

cat > "$XDG_CONFIG_HOME/vellicor/preferences.toml" <<TOML
LogPath = "~/Documents/Vellicor.txt"
LogPrompt = false
FirstTimeUsage = true
LogAllFiles = true
TOML

# At 1x into docs/, and at twice the scale on a 1600x1000 screen into docs/2x/.
for scale in 1 2; do
    dir=$out
    screen=1280x900x24
    [ "$scale" = 2 ] && dir=$out/2x && screen=1600x1000x24
    mkdir -p "$dir"
    # A collection database of its own at each scale, so that both show the files as new.
    export XDG_DATA_HOME="$work/data-$scale"
    # The window manager first, and the program once it has taken over the screen.
    QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 $screen" bash -c '
        openbox --sm-disable & wm=$!
        for _ in $(seq 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
            sleep 0.05
        done
        status=0
        QT_QPA_PLATFORM=xcb "$@" || status=$?
        kill $wm
        exit $status' screenshots "$app" --screenshots "$dir" "$music/Albums" "$music/Singles/Single.ogg"
done
