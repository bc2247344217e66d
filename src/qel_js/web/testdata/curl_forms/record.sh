#!/bin/sh
# Run once to record the multipart bodies that curl's -F writes, as
# fixtures of the multipart reader: for each form below, <name>.type holds
# the request's Content-Type and <name>.body its body bytes.
#   sh record.sh
set -eu
cd "$(dirname "$0")"
printf 'line one\nline two\n' > upload.txt
printf '\000\001\377bin' > upload.bin

record() {
  name=$1
  shift
  python3 - "$name" <<'PY' &
import http.server, sys
name = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers['Content-Length']))
        open(name + '.body', 'wb').write(body)
        open(name + '.type', 'w').write(self.headers['Content-Type'])
        self.send_response(200)
        self.send_header('Content-Length', '0')
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 18199), Handler)
server.handle_request()
PY
  sleep 0.5
  curl -s -o /dev/null "$@" http://127.0.0.1:18199/
  wait
}

record fields -F 'a=1' -F 'b=two words' -F 'a=again' -F 'empty='
record files -F 'note=see file' -F 'doc=@upload.txt;type=text/plain' -F 'raw=@upload.bin'
record named -F 'f=@upload.txt;filename=other name.txt;type=Text/X' -F 'g=<upload.txt'
rm upload.txt upload.bin
