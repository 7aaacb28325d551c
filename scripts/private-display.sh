# Sourced by the test scripts: without a display, starts a private Xvfb on the
# first free display number and exports DISPLAY; xvfb_pid is its process id
# (empty when a display was already there).
xvfb_pid=""
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 91 190); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 1 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
