# Shared pieces of the updater's benchmark and reliability scripts (sourced, not run).
# Needs: nginx, Xvfb, curl (tools/install-deps.sh). Everything runs on 127.0.0.1 in $WORK.

# The build folder holding VemloUpdate and skin/ (first argument of the scripts).
updater_build_dir() {
  local dir=${1:-build}
  [ -x "$dir/VemloUpdate" ] && [ -d "$dir/skin" ] || {
    echo "no VemloUpdate and skin/ in '$dir': build the VemloUpdate and vemlo_skin_files targets" >&2
    exit 2
  }
  (cd "$dir" && pwd)
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }

# median of the numbers given as arguments
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# start_nginx ROOT [RATE]: serves ROOT on 127.0.0.1:$NGINX_PORT with keep-alive, answers a
# POST to a static file with the file (the version check), limits each download below /files/
# to RATE (nginx syntax, e.g. 20m) when given. Sets NGINX_PID and NGINX_PORT.
start_nginx() {
  local root=$1 rate=${2:-0}
  mkdir -p "$WORK/nginx"
  for attempt in $(seq 20); do
    NGINX_PORT=$(( 20000 + RANDOM % 40000 ))
    cat > "$WORK/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $root;
    error_page 405 =200 \$uri;
    location /files/ { limit_rate $rate; }
  }
}
CONF
    nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" &
    NGINX_PID=$!
    for _ in $(seq 50); do
      curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/" && return 0
      kill -0 "$NGINX_PID" 2>/dev/null || break
      sleep 0.05
    done
    kill "$NGINX_PID" 2>/dev/null; wait "$NGINX_PID" 2>/dev/null
  done
  echo "nginx would not start: $(tail -3 "$WORK/nginx/error.log")" >&2
  exit 2
}

# start_xvfb: a private display for the updater's window. Sets DISPLAY and XVFB_PID.
start_xvfb() {
  local out="$WORK/xvfb.display"
  Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp > "$out" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$out" ] && break
    sleep 0.05
  done
  [ -s "$out" ] || { echo "Xvfb did not start" >&2; exit 2; }
  export DISPLAY=":$(head -1 "$out")"
  export NO_AT_BRIDGE=1
}

stop_servers() {
  [ -n "${NGINX_PID:-}" ] && { kill "$NGINX_PID" 2>/dev/null; wait "$NGINX_PID" 2>/dev/null; }
  [ -n "${XVFB_PID:-}" ] && { kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; }
  return 0
}

# make_program_folder BUILD DEST SET: VemloUpdate, skin/, a stand-in client that ends at once
# and a pelo.ini whose login address lies in /SET/ on nginx, so the updater asks
# /SET/common/checkVersions.jhtml for its list. The updater's state goes to $WORK/state.
make_program_folder() {
  local build=$1 dest=$2 set=$3
  mkdir -p "$dest"
  export XDG_STATE_HOME=$WORK/state
  cp "$build/VemloUpdate" "$dest/"
  cp /bin/true "$dest/VemloClient"
  cp -r "$build/skin" "$dest/"
  printf '[System]\nloginurl=http://127.0.0.1:%s/%s/login.html\n' "$NGINX_PORT" "$set" > "$dest/pelo.ini"
}

# write_file_list ROOT SET NAME...: the list at ROOT/SET/common/checkVersions.jhtml, naming
# each /files/SET/NAME as NAME. With LIST_SUMS=1 each entry carries its "sha256".
write_file_list() {
  local root=$1 set=$2; shift 2
  local sep="" name sum
  mkdir -p "$root/$set/common"
  {
    printf '{"version":"9.9.9.9","upFiles":['
    for name in "$@"; do
      sum=""
      [ "${LIST_SUMS:-0}" = 1 ] && sum=$(printf ',"sha256":"%s"' "$(sha256sum < "$root/files/$set/$name" | cut -d' ' -f1)")
      printf '%s{"name":"%s","url":"http://127.0.0.1:%s/files/%s/%s"%s}' "$sep" "$name" "$NGINX_PORT" "$set" "$name" "$sum"
      sep=","
    done
    printf ']}'
  } > "$root/$set/common/checkVersions.jhtml"
}
