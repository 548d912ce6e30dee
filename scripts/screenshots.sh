#!/usr/bin/env bash
# Takes a picture of each window of the desktop application (main window, its progress,
# preferences, log viewer, results with their chart, about window) into docs/ and docs/2x/, running it on a virtual X server with a private
# home folder and a small sample collection. Run after building (build/vellicor-gui).
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build/vellicor-gui}
out=docs
[ -x "$app" ] || { echo "screenshots: $app not built" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run missing (scripts/setup.sh --tests installs it)" >&2; exit 2; }

work=$(mktemp -d)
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
    QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 $screen" \
        "$app" --screenshots "$dir" "$music/Albums" "$music/Singles/Single.ogg"
    ls -1 "$dir"/*.png
done
