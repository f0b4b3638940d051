# Sourced by scripts/test and scripts/test-sanitize: what both need beside the build folder.

# ccache keeps the cache of the user's other builds (CCACHE_DIR as configured), so a clean clone
# reuses what the last build of this tree compiled; the build's compiler launcher (CMakeLists.txt)
# makes paths relative to the tree. The cache may hold both builds of a few trees: at least 5 GB,
# a larger configured size stays.
if command -v ccache > /dev/null 2>&1; then
  qm_cache_kib="$(ccache -k max_size 2> /dev/null | awk '
    /^[0-9.]+[A-Za-z]*$/ {
      n = $0 + 0; u = substr($0, match($0, /[A-Za-z]/))
      f = 1 / 1024
      if (u ~ /^k/) f = (u ~ /i/) ? 1 : 1000 / 1024
      if (u ~ /^M/) f = (u ~ /i/) ? 1024 : 1e6 / 1024
      if (u ~ /^G/) f = (u ~ /i/) ? 1024 * 1024 : 1e9 / 1024
      if (u ~ /^T/) f = (u ~ /i/) ? 1024 * 1024 * 1024 : 1e12 / 1024
      printf "%d\n", n * f
    }')"
  # 0 is "no limit".
  if [ -n "$qm_cache_kib" ] && [ "$qm_cache_kib" -ne 0 ] && [ "$qm_cache_kib" -lt $((5 * 1000 * 1000 * 1000 / 1024)) ]; then
    export CCACHE_MAXSIZE=5G
  fi
  unset qm_cache_kib
fi

# Tests put their sites, databases and logs into a fresh folder on a memory file system when one
# with room exists: they sync what they write as the product does, and on a disk those waits,
# not the work, decide how long the run takes. QM_TEST_TMP set by the caller is kept. The folder
# becomes the tests' TEMP, whose name the product refuses with a ".".
if [ -z "${QM_TEST_TMP:-}" ] && [ "$(stat -f -c %T /dev/shm 2> /dev/null)" = tmpfs ] &&
  [ "$(df -P -k /dev/shm 2> /dev/null | awk 'NR == 2 { print $4 }')" -ge $((2 * 1024 * 1024)) ] 2> /dev/null; then
  QM_TEST_TMP="$(mktemp -d /dev/shm/quellmark_tests_XXXXXX)"
  export QM_TEST_TMP
  # A test that died may leave read-only folders behind.
  trap 'chmod -R u+w "$QM_TEST_TMP" 2> /dev/null; rm -rf "$QM_TEST_TMP"' EXIT
fi
