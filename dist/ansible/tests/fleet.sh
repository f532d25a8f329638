# A fleet of local hosts for the quorvel_remove role's end-to-end runs,
# sourced by e2e and timing (which set $top, $build and $work): each host
# has its own copy of the sample installation of examples/sample, its own
# system directory (QUORVEL_SYSTEM_DIR) and its own TMP, all under
# $work/hosts/<host>, and ansible-playbook reaches it with the local
# connection. Only ever used inside tests/sandbox, whose /tmp holds $work.

sample=$top/examples/sample
# The test build: it takes its system directory and a fault plan from the
# environment, as no shipped build does.
quorvel=$build/quorvel-test
export ANSIBLE_HOME=$work/ansible ANSIBLE_LOCAL_TEMP=$work/ansible/tmp \
  ANSIBLE_REMOTE_TEMP=$work/ansible/remote ANSIBLE_ROLES_PATH=$top/dist/ansible/roles \
  ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_CONFIG=$work/ansible.cfg \
  ANSIBLE_FORCE_COLOR=0 PYTHONDONTWRITEBYTECODE=1
mkdir -p "$ANSIBLE_HOME"
: >"$ANSIBLE_CONFIG"

# The sample as the installer leaves it (the layout scripts/demo shows), in
# the directory given.
lay_out_sample() {
  local dir=$1
  mkdir -p "$(dirname "$dir")"
  cp -R "$sample/installed" "$dir"
  mkdir -p "$dir/InstallOXR" "$dir/backups"
  while read -r archive members; do
    case "$archive" in ''|'#'*) continue ;; esac
    local args=()
    for member in $members; do args+=("$member=$sample/backups/${archive%.bak}/$member"); done
    "$build/mkbak" "$dir/backups/$archive" ${args[@]+"${args[@]}"} || return 1
  done <"$sample/archives"
  sed -e "s|@INSTALL_DIR@|$dir|g" -e "s|@BACKUP_DIR@|$dir/backups|g" \
    "$sample/manifest.hive.in" >"$dir/.manifest.hive"
}

# Lays out host NAME: its installation at $(install_of NAME), its system
# directory and TMP beside it.
add_host() {
  mkdir -p "$work/hosts/$1/system" "$work/hosts/$1/tmp"
  lay_out_sample "$(install_of "$1")"
}
install_of() { echo "$work/hosts/$1/SampleAgent"; }

# quorvel on host NAME, in its installation, with its system directory and
# TMP: on_host NAME ARGS...
on_host() {
  local host=$1
  shift
  (cd "$(install_of "$host")" && QUORVEL_SYSTEM_DIR=$work/hosts/$host/system \
     TMP=$work/hosts/$host/tmp "$quorvel" "$@")
}

# Writes the inventory $work/inventory.yml: the fleet's variables (JSON, an
# object) for every host, then "NAME JSON" per host with its own variables;
# each host also gets its installation, system directory and TMP.
write_inventory() {
  python3 -c '
import json, sys
work, quorvel, common = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
hosts = {}
for line in sys.stdin.read().splitlines():
    name, _, own = line.partition(" ")
    if not name:
        continue
    home = "%s/hosts/%s" % (work, name)
    hosts[name] = dict({"quorvel_chdir": home + "/SampleAgent",
                        "quorvel_environment": {"QUORVEL_SYSTEM_DIR": home + "/system",
                                                "TMP": home + "/tmp", "TMPDIR": home + "/tmp"}},
                       **json.loads(own or "{}"))
fleet = dict({"ansible_connection": "local", "ansible_python_interpreter": "/usr/bin/python3",
              "quorvel_executable": quorvel, "quorvel_result_dest": work + "/results"}, **common)
# JSON is YAML, which the inventory plugin of that name reads.
json.dump({"all": {"vars": fleet, "hosts": hosts}}, open(work + "/inventory.yml", "w"), indent=1)
' "$work" "$quorvel" "$1"
}

# Runs the role's playbook over the inventory with the default output, into
# $work/play.log, with forks FORKS and the further ansible-playbook arguments
# given; the hosts' gathered results go to $work/results (emptied first). Sets
# $elapsed to the play's wall time in seconds.
play() {
  local forks=$1
  shift
  rm -rf "$work/results"
  local start
  start=$(date +%s.%N)
  (cd "$work" && ansible-playbook -i "$work/inventory.yml" -f "$forks" "$@" \
     "$top/dist/ansible/tests/remove.yml") >"$work/play.log" 2>&1
  elapsed=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
}

# The value of a Python expression over host NAME's gathered result r.
result() {
  python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' \
    "$work/results/$1.json" "$2"
}

# The play's lines per host of the inventory, to one decimal.
lines_per_host() {
  awk '/ : ok=/ { hosts++ } END { printf "%.1f", NR / hosts }' "$work/play.log"
}
