# Shared part of the board's tool stand-ins (sourced; not a program).
# A stand-in acts only on the files under BOARD_ROOT and records each call,
# the board folder cut from its arguments, in var/log/tools.log.
#   BOARD_FAIL="tool tool:word ..."  makes a tool fail (for every call, or when
#                                    an argument's last path component is word)
#   var/run/hold.<tool>               while it exists the tool waits before it acts
set -u
shopt -s nullglob dotglob
PATH=/usr/sbin:/usr/bin:/sbin:/bin
TOOL=${0##*/}
if [ -z "${BOARD_ROOT:-}" ] || [ "$BOARD_ROOT" = / ]; then
  echo "$TOOL: BOARD_ROOT must name a simulated board" >&2; exit 1
fi
BR=${BOARD_ROOT%/}
_here=$PWD
cd -P "$BR" 2>/dev/null || { echo "$TOOL: no board at $BR" >&2; exit 1; }
ROOT=$PWD
cd "$_here" || exit 1
VOL_MAGIC="R382UBIFS1"

log_call() {
  local line="$TOOL $*"
  line=${line//"$BR"/}
  line=${line//"$ROOT"/}
  echo "$line" >> "$ROOT/var/log/tools.log"
}

# board_fail [args...]: true when BOARD_FAIL names this tool (alone or with one
# of the arguments' last path components).
board_fail() {
  local t a
  for t in ${BOARD_FAIL:-}; do
    [ "$t" = "$TOOL" ] && return 0
    for a in "$@"; do
      [ "$t" = "$TOOL:${a##*/}" ] && return 0
    done
  done
  return 1
}

board_hold() {  # at most a minute
  local end=$((SECONDS + 60))
  while [ -e "$ROOT/var/run/hold.$TOOL" ] && [ "$SECONDS" -lt "$end" ]; do
    sleep 0.01
  done
}

# in_board PATH: sets REPLY to the path with the board folder as ROOT, or fails
# (with a message) when it lies outside the board.
in_board() {
  local p=$1
  case "$p" in
    *"/../"* | *"/.." | *"/./"* | *"/.") p=$(realpath -m -- "$p") || return 1 ;;
  esac
  p=${p%/}
  case "$p/" in
    "$ROOT"/*) REPLY=$p ;;
    "$BR"/*) REPLY=$ROOT${p#"$BR"} ;;
    *) echo "$TOOL: $1 is outside the board" >&2; return 1 ;;
  esac
}

# vol_of_name NAME: sets REPLY to the volume device (ubi0_N) whose sysfs name is NAME.
vol_of_name() {
  local d line
  for d in "$ROOT"/sys/class/ubi/ubi0_*; do
    [ -f "$d/name" ] || continue
    IFS= read -r line < "$d/name" || true
    [ "$line" = "$1" ] && { REPLY=${d##*/}; return 0; }
  done
  return 1
}

vol_set_size() {  # vol_set_size DEVICE_FILE
  local name=${1##*/}
  [ -d "$ROOT/sys/class/ubi/$name" ] && stat -c %s "$1" > "$ROOT/sys/class/ubi/$name/data_bytes"
  return 0
}

# A volume file: the line "R382UBIFS1", then a tar of the file tree.
vol_magic_ok() {
  local m=""
  [ -f "$1" ] && IFS= read -r m < "$1" 2>/dev/null
  [ "$m" = "$VOL_MAGIC" ]
}
# Unpacks into an empty DIR; a damaged tree leaves DIR empty and fails.
vol_unpack() {
  vol_magic_ok "$1" && tail -c +12 "$1" | tar -xf - -C "$2" 2>/dev/null && return 0
  find "$2" -mindepth 1 -delete
  return 1
}
vol_pack() {  # vol_pack DIR FILE
  { echo "$VOL_MAGIC"; tar -C "$1" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf - .; } > "$2" &&
    vol_set_size "$2"
}

# Flash geometry from the side file: erase-block size and bad blocks (perl).
MTD_PERL='my %bad; my $es = 0;
  if (open my $g, "<", "$dev.geometry") { while (<$g>) { $es = $1 if /^erasesize\s+(\d+)/; $bad{$1} = 1 if /^bad\s+(\d+)/ } }
  die "$tool: $dev: not a flash partition\n" unless $es && -f $dev;
  my $blocks = int((-s $dev) / $es);'

# mounted DIR: true when DIR is in the board's mount table.
MOUNTS="$ROOT/var/run/board_mounts"
mounted() {
  local l
  [ -f "$MOUNTS" ] || return 1
  while IFS= read -r l; do [ "$l" = "$1" ] && return 0; done < "$MOUNTS"
  return 1
}

# The board's configfs (sys/kernel/config/usb_gadget): the attribute files and
# default folders the kernel makes inside a gadget, its strings, functions and
# configurations.
GADGET_DIR="$ROOT/sys/kernel/config/usb_gadget"
gadget_kind() {  # gadget_kind DIR: sets REPLY to the kind of configfs folder, or fails
  local rel=${1#"$GADGET_DIR"/}
  REPLY=
  [ "$rel" != "$1" ] || return 1
  if [[ $rel =~ ^[^/]+$ ]]; then REPLY=gadget
  elif [[ $rel =~ ^[^/]+/strings/[^/]+$ ]]; then REPLY=strings
  elif [[ $rel =~ ^[^/]+/functions/[^/]+$ ]]; then REPLY=function
  elif [[ $rel =~ ^[^/]+/configs/[^/]+$ ]]; then REPLY=config
  elif [[ $rel =~ ^[^/]+/configs/[^/]+/strings/[^/]+$ ]]; then REPLY=config_strings
  fi
  [ -n "$REPLY" ]
}
_gadget_attrs() {  # _gadget_attrs DIR name=value...
  local d=$1 a; shift
  for a in "$@"; do printf '%s\n' "${a#*=}" > "$d/${a%%=*}"; done
}
gadget_make() {  # gadget_make DIR: after DIR was made
  [ -d "$1" ] && gadget_kind "$1" || return 0
  case $REPLY in
    gadget)
      mkdir -p "$1"/{configs,functions,strings,os_desc}
      _gadget_attrs "$1" UDC= idVendor=0x0000 idProduct=0x0000 bcdDevice=0x0000 bcdUSB=0x0200 \
        bDeviceClass=0x00 bDeviceSubClass=0x00 bDeviceProtocol=0x00 bMaxPacketSize0=0x40 max_speed=super-speed-plus ;;
    strings) _gadget_attrs "$1" manufacturer= product= serialnumber= ;;
    function) _gadget_attrs "$1" port_num=0 ;;
    config) mkdir -p "$1/strings"; _gadget_attrs "$1" MaxPower=2 bmAttributes=0x80 ;;
    config_strings) _gadget_attrs "$1" configuration= ;;
  esac
}
gadget_undo() {  # gadget_undo DIR: before DIR is removed, unless it holds folders of the user
  [ -d "$1" ] && gadget_kind "$1" || return 0
  local kind=$REPLY sub e
  case $kind in
    gadget) sub="configs functions strings os_desc" ;;
    config) sub="strings" ;;
    *) sub="" ;;
  esac
  for e in $sub; do
    [ -z "$(ls -A "$1/$e" 2>/dev/null)" ] || return 0
  done
  find "$1" -maxdepth 1 -type f -delete
  for e in $sub; do /bin/rmdir "$1/$e" 2>/dev/null; done
  return 0
}

# fwenv_names [fw_printenv/fw_setenv arguments]: sets REPLY_NAMES to the
# variable names they name (fw_setenv: every other word, NAME VALUE pairs).
fwenv_names() {
  local pair=1 i=0
  [ "$TOOL" = fw_setenv ] && pair=2
  REPLY_NAMES=()
  while [ $# -gt 0 ]; do
    case "$1" in
      -c|-f|-s|--config|--defenv|--script) shift 2; continue ;;
      -?*) shift; continue ;;
    esac
    [ $((i % pair)) -eq 0 ] && REPLY_NAMES+=("$1")
    i=$((i + 1)); shift
  done
}

# fwenv_exec printenv|setenv [arguments]: runs the host build's fx_fwenv (or
# FX_FWENV) on the board's environment.
fwenv_exec() {
  local mode=$1 top b exe=${FX_FWENV:-}
  shift
  if [ -z "$exe" ]; then
    top=$(cd "${BASH_SOURCE[0]%/*}/../../../.." && pwd)
    for b in build build-asan build-tsan build-fuzz; do
      [ -x "$top/$b/bin/fx_fwenv" ] && { exe=$top/$b/bin/fx_fwenv; break; }
    done
  fi
  [ -n "$exe" ] || { echo "$TOOL: fx_fwenv is not built (scripts/build host fx_fwenv)" >&2; exit 1; }
  exec -a "$TOOL" "$exe" "$mode" -c "$ROOT/etc/fw_env.config" "$@"
}
