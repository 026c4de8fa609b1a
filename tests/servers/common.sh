# Shared by the test server scripts.

# The servers run as an unprivileged user: "nobody" when started by root, else the caller.
if [ "$(id -u)" = 0 ]; then
  RUN_USER=nobody
  RUN_GROUP=$(id -gn nobody)
else
  RUN_USER=$(id -un)
  RUN_GROUP=$(id -gn)
fi
RUN_UID=$(id -u "$RUN_USER")
RUN_GID=$(getent group "$RUN_GROUP" | cut -d: -f3)

as_run_user() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid="$RUN_UID" --regid="$RUN_GID" --clear-groups --reset-env -- env PATH="$PATH" "$@"
  else
    "$@"
  fi
}

give_to_run_user() {
  if [ "$(id -u)" = 0 ]; then chown -R "$RUN_USER:$RUN_GROUP" "$@"; fi
}

# A TCP port on 127.0.0.1 that nothing listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# Waits up to 15 s for a listener on 127.0.0.1:PORT; shows LOG and fails when none comes.
wait_for_port() {
  local port=$1 log=$2
  for _ in $(seq 150); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "no server on 127.0.0.1:$port; its log:" >&2
  tail -n 30 "$log" >&2 || true
  return 1
}

# Stops a daemon and everything it started: its process group (the daemon leads one), TERM first,
# KILL for what is left after 5 s. Client processes outlive a Dovecot master that gets TERM alone.
stop_process_group() {
  local pid=$1
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    pgrep -g "$pid" >/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null || true
}
