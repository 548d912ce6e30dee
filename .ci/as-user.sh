#!/usr/bin/env bash
# The README's test command as an unprivileged user, on a copy of the tree in that user's
# home with a build folder of its own (removed afterwards): no test may lean on root's
# permissions. Run as root (as CI is), it creates the user vellicor-ci when missing; run as
# anyone else, the suite has already run unprivileged and there is nothing to do.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "as-user: not root, so the suite has already run as an unprivileged user"
  exit 0
fi
user=vellicor-ci
id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
# A copy of its own for each run, so that runs at once on one machine keep apart.
copy=$(runuser -u "$user" -- mktemp -d "$(getent passwd "$user" | cut -d: -f6)/vellicor-XXXXXX")
trap 'rm -rf "$copy"' EXIT
# The tracked files as they are in the working tree.
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$copy"
chown -R "$user": "$copy"
cd "$copy"  # root's folders may be closed to the user
runuser -u "$user" -- env -u TMPDIR bash scripts/test.sh
