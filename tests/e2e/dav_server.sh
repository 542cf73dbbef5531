#!/bin/bash
# A private WebDAV server on 127.0.0.1:PORT for the WebDAV end-to-end tests, in the foreground so
# that the test stops it by its PID:
#   dav_server.sh apache FOLDER PORT   apache2 with mod_dav under /dav/, Digest (labuser/labpass1)
#   dav_server.sh nginx FOLDER PORT    nginx with dav-ext under /dav/, Basic (labuser/labpass1)
#   dav_server.sh nginx-tls FOLDER PORT the same over TLS with DAV_CERT and DAV_KEY (PEM files)
# FOLDER (made by the caller) gets the configuration, logs and the served folder FOLDER/dav.
# nginx also serves FOLDER/site under /site/ as plain web pages behind Basic (the same user).
set -euo pipefail
KIND=$1 W=$2 PORT=$3
mkdir -p "$W"/{dav,pub,site,logs,run,lock,tmp}
echo "static hello" > "$W/pub/hello.txt"
chmod 755 "$W"
if [ "$(id -u)" = 0 ]; then
  chown nobody:nogroup "$W/dav" "$W/lock" "$W/tmp"
  RUNAS=1
else
  RUNAS=0
fi
case "$KIND" in
apache)
  REALM="Lab DAV"
  printf 'labuser:%s:%s\n' "$REALM" "$(printf '%s' "labuser:$REALM:labpass1" | md5sum | cut -d' ' -f1)" > "$W/digest.users"
  M=/usr/lib/apache2/modules
  {
    echo "ServerRoot \"$W\""
    echo "ServerName localhost"
    echo "Listen 127.0.0.1:$PORT"
    echo "PidFile $W/run/httpd.pid"
    echo "DefaultRuntimeDir $W/run"
    echo "Mutex file:$W/run default"
    echo "ErrorLog $W/logs/error.log"
    echo "LogLevel warn"
    for m in mpm_event authz_core authn_core authn_file authz_user auth_digest alias mime dir dav dav_fs; do
      echo "LoadModule ${m}_module $M/mod_${m}.so"
    done
    if [ $RUNAS = 1 ]; then echo "User nobody"; echo "Group nogroup"; fi
    cat <<EOF
StartServers 1
ServerLimit 1
ThreadsPerChild 8
MaxRequestWorkers 8
TypesConfig /etc/mime.types
LogFormat "%h %u \"%r\" %>s %b" lab
CustomLog $W/logs/access.log lab
DocumentRoot "$W/pub"
<Directory />
  Require all denied
  AllowOverride None
</Directory>
<Directory "$W/pub">
  Require all granted
</Directory>
DavLockDB $W/lock/davlock
Alias /dav "$W/dav"
<Directory "$W/dav">
  Dav On
  AuthType Digest
  AuthName "$REALM"
  AuthDigestProvider file
  AuthUserFile $W/digest.users
  Require valid-user
</Directory>
EOF
  } > "$W/httpd.conf"
  exec apache2 -f "$W/httpd.conf" -DFOREGROUND
  ;;
nginx | nginx-tls)
  LISTEN="127.0.0.1:$PORT"
  TLS=""
  if [ "$KIND" = nginx-tls ]; then
    LISTEN="$LISTEN ssl"
    TLS="ssl_certificate $DAV_CERT; ssl_certificate_key $DAV_KEY;"
  fi
  echo "labuser:$(openssl passwd -apr1 labpass1)" > "$W/htpasswd"
  {
    echo "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;"
    echo "daemon off;"
    echo "master_process on;"
    echo "worker_processes 1;"
    if [ $RUNAS = 1 ]; then echo "user nobody nogroup;"; fi
    cat <<EOF
pid $W/run/nginx.pid;
error_log $W/logs/error.log warn;
events { worker_connections 64; }
http {
  access_log $W/logs/access.log;
  client_body_temp_path $W/tmp/body;
  proxy_temp_path $W/tmp/proxy;
  fastcgi_temp_path $W/tmp/fastcgi;
  uwsgi_temp_path $W/tmp/uwsgi;
  scgi_temp_path $W/tmp/scgi;
  types { text/plain txt; text/html html; image/png png; }
  server {
    listen $LISTEN;
    $TLS
    root $W/pub;
    location /dav/ {
      alias $W/dav/;
      auth_basic "Lab DAV";
      auth_basic_user_file $W/htpasswd;
      dav_methods PUT DELETE MKCOL COPY MOVE;
      dav_ext_methods PROPFIND OPTIONS;
      create_full_put_path on;
      client_max_body_size 300m;
    }
    location /site/ {
      alias $W/site/;
      auth_basic "Lab site";
      auth_basic_user_file $W/htpasswd;
    }
  }
}
EOF
  } > "$W/nginx.conf"
  exec nginx -p "$W" -e "$W/logs/error.log" -c "$W/nginx.conf"
  ;;
*)
  echo "unknown server kind: $KIND" >&2
  exit 2
  ;;
esac
