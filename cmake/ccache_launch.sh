#!/bin/sh
# The compiler launcher: ccache, with the paths of the command line made
# relative to the source root (CCACHE_BASEDIR, set by ccache.cmake).
#
# A precompiled header is built again over the one of the last build. With
# that .gch still beside its header, the preprocessing that ccache hashes
# (-fpch-preprocess) names the old .gch instead of expanding the header, so
# the new build's key is the old one and ccache hands back the old header:
# every test file of the program then meets two versions of each header.
# The old .gch is removed first, so the key is made from the headers' text.
out=""
prev=""
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then out=$arg; fi
  prev=$arg
done
case "$out" in
  *.gch) rm -f "$out" ;;
esac
exec "$@"
