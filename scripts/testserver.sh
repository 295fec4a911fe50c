# Sourced by scripts that need the project's test server (testserver/) as a
# separate process. testserver_start [server options] starts it on a free
# loopback port and sets TESTSERVER_PORT; testserver_stop ends it, within a
# minute at most. With --stdin-watch the server also ends when the calling
# script dies, since its standard input closes then.

testserver_start() {
  local root line
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  coproc TESTSERVER { cd "$root/testserver" && exec /usr/bin/python3 -m qesa_testserver --port 0 --stdin-watch "$@"; }
  # The first line names the bound ports once every port listens.
  if ! read -r -t 60 line <&"${TESTSERVER[0]}" || [[ $line != "PORTS "* ]]; then
    echo "the test server did not start" >&2
    return 1
  fi
  line=${line#PORTS }
  TESTSERVER_PORT=${line%% *}
}

testserver_stop() {
  local pid=$TESTSERVER_PID signal tries
  eval "exec ${TESTSERVER[1]}>&-"
  # A bounded wait: a server that does not end gets SIGTERM, then SIGKILL.
  for signal in TERM KILL; do
    for ((tries = 0; tries < 300; tries++)); do
      kill -0 "$pid" 2>/dev/null || break 2
      sleep 0.1
    done
    echo "the test server did not end: SIG$signal" >&2
    kill -s "$signal" "$pid" 2>/dev/null || true
  done
  wait "$pid" 2>/dev/null || true
}
