# What the end-to-end scripts share, sourced once `work` names their
# folder: counting failures, a fresh work folder, and the sample site run in
# the background for one case at a time, stopped when the script ends.
# shellcheck shell=bash

: "${work:?e2e_lib.sh needs work, the folder of the run}"

failures=0

say() { printf '%s\n' "$*"; }
fail() {
  say "FAILED: $*"
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work" || exit 1

site_pid=
# Closes the site's input, which ends it; a site that does not end within
# five seconds is killed.
stop_site() {
  if [ -n "$site_pid" ]; then
    exec 3>&-
    for _ in $(seq 1 50); do kill -0 "$site_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$site_pid" 2>/dev/null
    wait "$site_pid" 2>/dev/null
    site_pid=
  fi
}
trap stop_site EXIT

# run_site NAME SCHEME COMMAND...: starts the site COMMAND (which must take
# --until-stdin-closes) for case NAME, its output in $work/NAME-site.out and
# .err, and sets book_url to the address it prints first, which starts with
# SCHEME ("http" or "https").
run_site() {
  local name=$1 scheme=$2
  shift 2
  rm -f "$work/$name-input"
  mkfifo "$work/$name-input" || return 1
  "$@" <"$work/$name-input" >"$work/$name-site.out" 2>"$work/$name-site.err" &
  site_pid=$!
  exec 3>"$work/$name-input"
  for _ in $(seq 1 100); do grep -q "^$scheme" "$work/$name-site.out" && break; sleep 0.1; done
  book_url=$(head -n 1 "$work/$name-site.out")
  [ -n "$book_url" ] || { say "the site printed no address: $(cat "$work/$name-site.err")"; return 1; }
}
