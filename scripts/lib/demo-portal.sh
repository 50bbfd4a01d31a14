# Starts the portal stand-in on 127.0.0.1 with the bundled demo data set (sourced by scripts/demo
# and scripts/screenshot). Sets CERTS, and FOLTRIN_PORTAL_ORIGIN and FOLTRIN_CA_FILE for the
# program; the stand-in is stopped when the calling script exits.
start_demo_portal() { # work-folder
  local work=$1
  CERTS=$work/certs
  tools/portal-stub/make-certs "$CERTS"
  rm -f "$work/port"
  build/bin/portal-stub --data demo/portal --per-page 3 --cert "$CERTS/server.pem" \
    --key "$CERTS/server.key" --client-ca "$CERTS/ca.pem" --port-file "$work/port" \
    --log "$work/requests.log" >/dev/null &
  DEMO_PORTAL_PID=$!
  trap 'kill $DEMO_PORTAL_PID 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.1; done
  [[ -s "$work/port" ]] || { echo "the portal stand-in did not start" >&2; return 1; }
  export FOLTRIN_PORTAL_ORIGIN="https://127.0.0.1:$(cat "$work/port")"
  export FOLTRIN_CA_FILE="$CERTS/ca.pem"
}
